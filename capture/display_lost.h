// capture/display_lost.h: the X server going away under a capture.
//
// Xlib cannot go on without its server: whichever call notices ends the program with
// status 1 from inside Xlib, before the capture could remove its temporaries or tell a
// finished video from an unfinished one. The frames never need the server (they are
// read back from the GL surface), so it is mostly noticed when the window is closed.
#pragma once

namespace capture {

// Runs `lost` instead; it must end the program itself. Without X11 in the build it is
// never called.
void whenDisplayLost(void (*lost)());

}  // namespace capture
