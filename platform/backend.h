// What the platform's portable files (process.cpp, display_steps.cpp,
// display_stand_ins.cpp, clock.cpp) ask of each back end, and give back to it. Only
// files under platform/ include this; the program sees platform/display.h and
// platform/process.h alone.
//
// Back ends: exitProcess in each process back end (posix/, win32/, web/ process_*.cpp);
// windowExists in each display back end; the system clocks in posix/clock_posix.cpp,
// win32/clock_win32.cpp and web/clock_web.cpp. stepFails and postedMessages are
// display_steps.cpp's, for the display back ends.
#pragma once

#include "platform/display.h"

#include <deque>

namespace platform {
// Ends the process at once with this status, after the program's tear-down has run:
// the C library's exit on a desktop, the runtime's forced exit in a page.
[[noreturn]] void exitProcess(int status);
}  // namespace platform

namespace platform::display {
// Whether the back end's window exists now; the device context stands on it. (Window
// classes also ask the back end's canShowWindows, in platform/display.h.)
bool windowExists();
// Whether a test has made this step fail (setStepFailing).
bool stepFails(Step step);
// The messages posted by the program (postMessage, postQuitMessage) and by the back end
// itself, read by its peekMessage before anything from the window system.
std::deque<Message>& postedMessages();
}  // namespace platform::display

namespace platform::systemClock {
// The system's own clocks, read by clock.cpp whenever the virtual clock is off.
uint64_t nanoseconds();       // monotonic, from an arbitrary start
uint32_t tickCount();         // milliseconds, wrapping at 2^32
int64_t counter();            // the high-resolution counter
int64_t counterFrequency();   // its counts per second
bool startsVirtual();         // whether the virtual clock is on from the start (a page's test mode)
}  // namespace platform::systemClock
