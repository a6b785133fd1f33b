// The virtual clock, the same on every back end: while it is on, every reading of
// platform/clock.h follows it; while it is off, the back end's system clocks
// (platform/backend.h) answer. The main thread moves it; any thread reads it (a sound
// decoder paces itself by it, the silent output plays on it).
#include "platform/clock.h"

#include <atomic>

#include "platform/backend.h"

namespace platform {
namespace {

struct VirtualClock {
    std::atomic<bool> on{systemClock::startsVirtual()};
    std::atomic<uint64_t> nanoseconds{0};
};
VirtualClock& virtualClock() {
    static VirtualClock clock;
    return clock;
}

bool virtualOn() { return virtualClock().on.load(std::memory_order_relaxed); }
uint64_t virtualNow() { return virtualClock().nanoseconds.load(std::memory_order_acquire); }

}  // namespace

uint64_t monotonicNanoseconds() { return virtualOn() ? virtualNow() : systemClock::nanoseconds(); }

uint32_t tickCount() { return virtualOn() ? uint32_t(virtualNow() / 1000000ull) : systemClock::tickCount(); }

int64_t highResCounter() { return virtualOn() ? int64_t(virtualNow()) : systemClock::counter(); }

int64_t highResFrequency() { return virtualOn() ? 1000000000 : systemClock::counterFrequency(); }

void useVirtualClock(bool on) { virtualClock().on.store(on); }

void setVirtualTime(uint64_t nanoseconds) { virtualClock().nanoseconds.store(nanoseconds, std::memory_order_release); }

void advanceVirtualTime(uint64_t nanoseconds) {
    virtualClock().nanoseconds.fetch_add(nanoseconds, std::memory_order_acq_rel);
}

}  // namespace platform
