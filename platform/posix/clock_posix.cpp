// Real clock over CLOCK_MONOTONIC, and the virtual clock that replaces it on demand.
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {

struct ClockState {
    std::atomic<bool> virtualOn{false};
    // Read by the audio thread during silent playback, written by the main thread.
    std::atomic<uint64_t> virtualNanoseconds{0};
};
ClockState clockState;

uint64_t realNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

}  // namespace

uint64_t monotonicNanoseconds() {
    return clockState.virtualOn.load(std::memory_order_relaxed)
               ? clockState.virtualNanoseconds.load(std::memory_order_acquire)
               : realNanoseconds();
}

uint32_t tickCount() { return uint32_t(monotonicNanoseconds() / 1000000ull); }

int64_t highResCounter() { return int64_t(monotonicNanoseconds()); }

int64_t highResFrequency() { return 1000000000; }

void useVirtualClock(bool on) { clockState.virtualOn.store(on); }

void setVirtualTime(uint64_t nanoseconds) {
    clockState.virtualNanoseconds.store(nanoseconds, std::memory_order_release);
}

void advanceVirtualTime(uint64_t nanoseconds) {
    clockState.virtualNanoseconds.fetch_add(nanoseconds, std::memory_order_acq_rel);
}

}  // namespace platform
