// The system's clocks on Windows: the tick count (GetTickCount) and the performance
// counter (QueryPerformanceCounter), which also gives the nanoseconds.
#include "platform/backend.h"

#include "platform/win32/win32.h"

namespace platform::systemClock {

int64_t counterFrequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);  // never fails on XP and later
        return int64_t(f.QuadPart);
    }();
    return frequency;
}

int64_t counter() {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

uint64_t nanoseconds() {
    const uint64_t c = uint64_t(counter());
    const uint64_t f = uint64_t(counterFrequency());
    // Whole seconds and the rest apart, so that the product never overflows.
    return c / f * 1000000000ull + c % f * 1000000000ull / f;
}

uint32_t tickCount() { return GetTickCount(); }

bool startsVirtual() { return false; }

}  // namespace platform::systemClock
