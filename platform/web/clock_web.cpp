// The page's clock, performance.now(), for every reading. In test mode the virtual clock
// is on from the start, so that the test decides when each pass happens
// (platform/web/page.h).
#include "platform/backend.h"
#include "platform/web/page.h"

#include <emscripten.h>

namespace platform::systemClock {

// performance.now() counts milliseconds, in steps of a few microseconds, from the page's
// start: a double holds them exactly for centuries.
uint64_t nanoseconds() { return uint64_t(emscripten_get_now() * 1e6); }

uint32_t tickCount() { return uint32_t(nanoseconds() / 1000000ull); }

int64_t counter() { return int64_t(nanoseconds()); }

int64_t counterFrequency() { return 1000000000; }

bool startsVirtual() { return velorin_page_test_mode() != 0; }

}  // namespace platform::systemClock
