// Ending the program in a page: the runtime's exit, which runs the static tear-downs and
// the C library's exit handlers and tells the page (Module.onExit) how the show ended.
// The exit is forced: the animation-frame loop holds the runtime open until it notices
// that it was cancelled, which would keep a plain exit from ending anything. A page gets
// no ending signals: closing it ends everything at once.
#include "platform/backend.h"
#include "platform/process.h"

#include <emscripten.h>

namespace platform {

void exitProcess(int status) {
    // No further animation frame may reach a program that has ended.
    emscripten_cancel_main_loop();
    emscripten_force_exit(status);
    __builtin_unreachable();
}

void watchEndingSignals() {}

bool endingRequested() { return false; }

}  // namespace platform
