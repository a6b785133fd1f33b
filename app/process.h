// app/process.h: ending the process from inside the show.
//
// The show ends itself from deep inside a frame (the closing fade) or the scene set-up
// (a picture that cannot be loaded). endProcess runs std::exit, so the static tear-downs
// of app/main.cpp run in reverse order of construction. Tests replace the ending with
// a recorder; callers therefore return normally after endProcess when it does return.
#pragma once

using ProcessEnding = void (*)(int status);

void endProcess(int status);                  // ends the process with this status (normally never returns)
void setProcessEnding(ProcessEnding ending);  // tests only; nullptr restores std::exit
