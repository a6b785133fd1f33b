// platform/process.h: ending the process from inside the show.
//
// The show ends itself from deep inside a frame (the closing fade) or the scene set-up
// (a picture that cannot be used), and from main when its loop is over. endProcess runs
// the program's own tear-down first, if it has named one, and then the C library's exit.
// The tear-down runs ahead of every exit handler: libraries register theirs when they
// start (a GL driver stops its worker threads in one), later than the program's static
// objects, so they would otherwise run first and leave the display to be released from
// under them. Programs that run the show without owning the process (the video capture,
// tests) replace the ending with a recorder; callers therefore return normally after
// endProcess when it does return.
//
// Ending signals: SIGTERM, SIGINT and SIGHUP (a user's kill, Ctrl-C, a closed terminal or
// session) raise a flag; the program's loop and its waits (a message box) look at it and
// end the process through endProcess with status 1. Where nothing looks in time (a frame
// that takes seconds, a read that never returns), a watchdog ends the process about half
// a second after the signal, with status 1 and without the tear-down: it only runs the
// forced-ending step, which returns the screen to the desktop's mode. SIGPIPE is ignored:
// a line written into a closed pipe fails instead of ending the show.
//
// Back ends: posix/process_posix.cpp (the signals, the watchdog, exit), win32/
// process_win32.cpp (the console's Ctrl+C and a log-off as the ending signals),
// web/process_web.cpp (no signals; the runtime's forced exit); endProcess and the
// tear-down are process.cpp's, alike on every one. setForcedEndingStep is the POSIX back
// end's alone: only the SDL display, which may have changed the display mode, sets one.
// Ending the process cannot fail.
#pragma once

namespace platform {

using ProcessEnding = void (*)(int status);

void endProcess(int status);                  // ends the process with this status (normally never returns)
void setProcessEnding(ProcessEnding ending);  // nullptr restores the real ending

// The program's tear-down, run once by endProcess before exit. Set once at start-up.
using TearDown = void (*)();
void setTearDown(TearDown tearDown);

void watchEndingSignals();   // at start-up, before anything else starts
bool endingRequested();      // true once an ending signal has arrived; cheap, any thread

// What the watchdog does before it ends the process. Called on the watchdog's own thread
// while the program's thread is stuck somewhere: it may only undo what must not outlive
// the process, and it is given a fraction of a second. Set by the display back end.
using ForcedEndingStep = void (*)();
void setForcedEndingStep(ForcedEndingStep step);

}  // namespace platform
