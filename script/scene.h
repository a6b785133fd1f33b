// script/scene.h: the show's two entry points for whatever draws it.
//
// The display calls initialiseScene each time it has opened a GL context (at start-up
// and after every full-screen switch) and renderFrame once per frame; the video capture,
// the benchmarks and the tests do the same on their own contexts.
//
// A scene initialisation makes every texture and display list anew in the current
// context and restarts the scene clock and the frame timer; the frame script's own state
// and the music carry on.
#pragma once
#include "effects/screen_space.h"

// With the context current and the projection set. Draws in the given view from then on.
// False when the context cannot hold the scene (no display lists to give, no system
// font); a picture that cannot be used ends the process instead.
bool initialiseScene(ViewSize view);
// Once per frame: measures it, clears, runs the frame script. May end the process.
bool renderFrame();
// The same frame for a frame nobody will see (the video capture's frames before its
// start): every call is made as renderFrame makes it, so the script, the particles, the
// clocks and the trail's snapshot come out exactly as after renderFrame, but only the
// capture square is drawn. The rest of the back buffer keeps what it held. The next
// renderFrame draws in full again.
bool renderUnseenFrame();
