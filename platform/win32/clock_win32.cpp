// The system's clocks on Windows: the tick count (GetTickCount) and the performance
// counter (QueryPerformanceCounter), and the virtual clock that replaces both on demand.
#include "platform/clock.h"

#include "platform/win32/win32.h"

#include <atomic>

namespace platform {
namespace {

struct ClockState {
    std::atomic<bool> virtualOn{false};
    // Read by the audio thread during silent playback, written by the main thread.
    std::atomic<uint64_t> virtualNanoseconds{0};
};
ClockState clockState;

bool virtualOn() { return clockState.virtualOn.load(std::memory_order_relaxed); }
uint64_t virtualNow() { return clockState.virtualNanoseconds.load(std::memory_order_acquire); }

int64_t counterFrequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);  // never fails on XP and later
        return int64_t(f.QuadPart);
    }();
    return frequency;
}

}  // namespace

uint64_t monotonicNanoseconds() {
    if (virtualOn()) return virtualNow();
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    const int64_t f = counterFrequency();
    const uint64_t c = uint64_t(count.QuadPart);
    // Whole seconds and the rest apart, so that the product never overflows.
    return c / uint64_t(f) * 1000000000ull + c % uint64_t(f) * 1000000000ull / uint64_t(f);
}

uint32_t tickCount() { return virtualOn() ? uint32_t(virtualNow() / 1000000ull) : GetTickCount(); }

int64_t highResCounter() {
    if (virtualOn()) return int64_t(virtualNow());
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

int64_t highResFrequency() { return virtualOn() ? 1000000000 : counterFrequency(); }

void useVirtualClock(bool on) { clockState.virtualOn.store(on); }

void setVirtualTime(uint64_t nanoseconds) {
    clockState.virtualNanoseconds.store(nanoseconds, std::memory_order_release);
}

void advanceVirtualTime(uint64_t nanoseconds) {
    clockState.virtualNanoseconds.fetch_add(nanoseconds, std::memory_order_acq_rel);
}

}  // namespace platform
