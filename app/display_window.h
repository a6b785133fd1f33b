// app/display_window.h: the show's display and the message loop that drives it.
//
// One window with a double-buffered GL context, in a window or in exclusive full
// screen at the configured size and depth. The loop draws a frame whenever no message
// is waiting, ends on Escape (while the window is active) or the close box, and
// switches between full screen and window on F1 by closing the display and opening it
// again in the other mode; every opening initialises the scene anew.
//
// Failures while opening release what was made, then show a message box and report
// false; failures while closing show a message box and carry on.
#pragma once
#include "platform/messages.h"

#include <cstdint>

// The display's state. Handles are held or not (the platform layer keeps the objects);
// the window procedure writes windowActive, keyDown and keyPressed, the loop reads them.
struct DisplayState {
    bool windowHandle = false;      // the window exists
    bool deviceContext = false;     // its drawable is acquired
    bool renderingContext = false;  // its GL context exists
    bool fullscreen = false;        // true while the display is, or is to be opened, in full screen
    bool windowActive = true;       // false while the window is minimised
    uint8_t keyDown[256] = {};      // indexed by virtual-key code; 1 while down
    // 1 when a key-down message for that key came since the loop last looked at the keys,
    // so that a press released again before the loop looks (a tap shorter than a frame)
    // still acts, once. Cleared at the end of every pass.
    uint8_t keyPressed[256] = {};
    uint64_t framesPresented = 0;
};

extern DisplayState displayState;

inline constexpr const char* windowClassName = "OpenGL";
inline constexpr const char* creationTitle = "vornel 3.0";

bool openDisplay(const char* title, int32_t width, int32_t height, int32_t bits, bool wantFullscreen);
void closeDisplay();                               // releases whatever part of the display is held
void setProjection(int32_t width, int32_t height); // viewport and 45-degree perspective, near 4, far 4000
intptr_t windowProcedure(const platform::Message& message);
void runDisplayLoop();                             // opens the display and runs until the show ends
// One turn of the loop: every waiting message, then a frame unless minimised or ending,
// then a pending F1 switch. A key counts as down for the pass when it is down now or was
// pressed during its messages. False when the loop must end.
bool displayLoopPass();
