// The system's clock on POSIX: CLOCK_MONOTONIC, for every reading.
#include <ctime>

#include "platform/backend.h"

namespace platform::systemClock {

uint64_t nanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint32_t tickCount() { return uint32_t(nanoseconds() / 1000000ull); }

int64_t counter() { return int64_t(nanoseconds()); }

int64_t counterFrequency() { return 1000000000; }

bool startsVirtual() { return false; }

}  // namespace platform::systemClock
