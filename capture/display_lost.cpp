#include "capture/display_lost.h"

#ifdef VELORIN_CAPTURE_X11
#include <X11/Xlib.h>
#endif
#include <unistd.h>

namespace capture {

#ifdef VELORIN_CAPTURE_X11
namespace {

void (*lostHandler)() = nullptr;

// Xlib exits by itself should this return; it does not.
int serverGone(Display*) {
    if (lostHandler) lostHandler();
    _exit(1);
}

}  // namespace

void whenDisplayLost(void (*lost)()) {
    lostHandler = lost;
    XSetIOErrorHandler(serverGone);
}
#else
void whenDisplayLost(void (*)()) {}
#endif

}  // namespace capture
