// The page's clock, performance.now(), and the virtual clock that replaces it on demand.
// In test mode the virtual clock is on from the start, so that the test decides when
// each pass happens (platform/web/page.h).
#include "platform/clock.h"
#include "platform/web/page.h"

#include <emscripten.h>

namespace platform {
namespace {

// One thread: the page's. Sound plays on the browser's own audio thread, which never
// reads these.
struct ClockState {
    bool virtualOn = velorin_page_test_mode() != 0;
    uint64_t virtualNanoseconds = 0;
};
ClockState& clockState() {
    static ClockState state;
    return state;
}

// performance.now() counts milliseconds, in steps of a few microseconds, from the page's
// start: a double holds them exactly for centuries.
uint64_t realNanoseconds() { return uint64_t(emscripten_get_now() * 1e6); }

}  // namespace

uint64_t monotonicNanoseconds() {
    return clockState().virtualOn ? clockState().virtualNanoseconds : realNanoseconds();
}

uint32_t tickCount() { return uint32_t(monotonicNanoseconds() / 1000000ull); }

int64_t highResCounter() { return int64_t(monotonicNanoseconds()); }

int64_t highResFrequency() { return 1000000000; }

void useVirtualClock(bool on) { clockState().virtualOn = on; }

void setVirtualTime(uint64_t nanoseconds) { clockState().virtualNanoseconds = nanoseconds; }

void advanceVirtualTime(uint64_t nanoseconds) { clockState().virtualNanoseconds += nanoseconds; }

}  // namespace platform
