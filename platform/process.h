// platform/process.h: ending the process from inside the show.
//
// The show ends itself from deep inside a frame (the closing fade) or the scene set-up
// (a picture that cannot be used). endProcess runs the C library's exit, so the static
// tear-downs of the program run in reverse order of construction. Programs that run the
// show without owning the process (the video capture, tests) replace the ending with a
// recorder; callers therefore return normally after endProcess when it does return.
//
// Back end: posix/process_posix.cpp. Ending the process cannot fail.
#pragma once

namespace platform {

using ProcessEnding = void (*)(int status);

void endProcess(int status);                  // ends the process with this status (normally never returns)
void setProcessEnding(ProcessEnding ending);  // nullptr restores the real ending

}  // namespace platform
