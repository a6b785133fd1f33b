// platform/display.h: one window with a double-buffered OpenGL context, exclusive
// full screen, and the message queue.
//
// Glossary
//   window class     the registration every window of the program is made under.
//   display mode     a screen size and depth the display offers; full screen switches
//                    the display to one exactly, and restoreDisplayMode returns to the
//                    desktop's own. X11 reports 8-bits-per-channel modes as depth 24:
//                    a request for 24 or 32 bits matches them, one for 16 the 16-bit
//                    modes.
//   device context   the window's drawable, which the GL context renders into.
//   pixel format     colour bits, a 16-bit depth buffer and double buffering.
//
// The calls follow the steps in which the program opens and closes its display, and
// each reports whether its step succeeded, so that the program can say which failed.
// Where the steps can fail differs by back end. On SDL over X11: registering the class
// starts the video system and fails where no display can be used; changing the mode fails
// when the exact mode is not offered; creating the window or the GL context, and making
// it current, fail as the window system does. The other steps cannot fail there once
// the window exists: the drawable comes with the window, and X11 fixes the pixel format
// when the window is made (so createWindow takes it, and choosing and setting it only
// confirm it). They are kept as steps, and tests can make each fail, so that the program's
// handling of every step stands for back ends where they can fail.
//
// Back ends: sdl/display_sdl.cpp (SDL2 over X11 or Wayland; sdl/events_sdl.cpp turns its
// events into messages), win32/display_win32.cpp (a Win32 window and a WGL context),
// web/display_web.cpp (a canvas in the page with a WebGL context). Alike on every one:
// display_steps.cpp (the steps a test makes fail, the posted messages, the plain
// window); display_stand_ins.cpp gives SDL and the page the window class, device context
// and pixel format they have none of. No back end's own type crosses this header.
#pragma once
#include "platform/messages.h"

#include <cstdint>
#include <string>

namespace platform::display {

enum class WindowStyle { Windowed, Popup };

struct PixelFormat {
    int colourBits = 32;
    int depthBits = 16;
    bool doubleBuffer = true;
};

// Chooses the back end's off-screen driver (a GL context over EGL pbuffers, no window
// system at all) for a program that only reads its frames back. Only before the first
// registerWindowClass; false once the display system has started.
bool useOffscreenDriver();
// At start-up: false when no display can show a window (no X or Wayland server answers,
// or only drivers that show nothing are left). Starts the display system when true.
bool canShowWindows();
// After canShowWindows() answered false: why, in words for a line ("no X or Wayland
// server answers"; "no Wayland server answers" when SDL_VIDEODRIVER asks for Wayland
// alone).
std::string whyNoWindows();
bool registerWindowClass(const char* name);     // at every opening; false when the display system is unusable
bool unregisterWindowClass(const char* name);   // at every closing; false when the class is not registered
bool changeDisplayMode(int width, int height, int bitsPerPixel); // exact mode only; the next Popup window uses it
void restoreDisplayMode();                      // back to the desktop's mode
void showCursor(bool shown);

bool createWindow(const char* title, int clientWidth, int clientHeight, WindowStyle style,
                  const PixelFormat& format);   // at (0, 0), not yet shown
bool destroyWindow();                           // false when there is no window
bool acquireDeviceContext();                    // false when there is no window
bool releaseDeviceContext();
int choosePixelFormat(const PixelFormat& format); // closest format the window offers, 0 when none
bool setPixelFormat(int format);
bool createRenderingContext();
bool makeCurrent(bool current);                 // false: make no context current
bool deleteRenderingContext();
void showWindow();                              // show, raise, take the keyboard focus
void setWindowTitle(const char* title);
void setSwapInterval(int interval);             // 1 asks for vsync where the driver offers it
void present();                                 // swap the back buffer to the screen
bool desktopMode(int& width, int& height, int& bitsPerPixel); // the mode the desktop runs in

// A window with a current GL context in one go, for code that draws without the show's
// own opening and its messages (tests, benchmarks): registers the class, creates and
// shows the window, makes the context current, no vsync. False when any step fails.
bool openPlainWindow(const char* title, int width, int height);
void closePlainWindow();  // releases all of it, whatever part was made

// The program's loop: calls pass until it returns false, then returns, and the program
// ends the process (status 1, through endProcess). This back end runs the passes one
// after another on the calling thread. A back end whose host must get control back
// between passes (a browser page) calls each pass from the host's frame callback
// instead; runLoop then never returns, and after the last pass the back end itself ends
// the process with status 1 through endProcess, as the program would have.
using LoopPass = bool (*)();
void runLoop(LoopPass pass);

// Messages. peekMessage takes the next waiting message without waiting; messages posted
// by the program (and by tests) come before the back end's own events.
bool peekMessage(Message& message);
void postMessage(const Message& message);
void postQuitMessage(int exitCode);

// What the system does with a message the program leaves alone: Alt+F4 closes the
// window; system commands (screen saver, monitor power-down) go ahead.
intptr_t defaultWindowProcedure(const Message& message);

// Hands a message to the program's window procedure and acts on its answer where the
// system needs one: a refused screen-saver request keeps the screen saver off.
using WindowProcedure = intptr_t (*)(const Message& message);
intptr_t dispatchMessage(const Message& message, WindowProcedure procedure);

// Tests make single steps fail, to walk every failure path against the real back end.
enum class Step {
    RegisterClass, ChangeMode, CreateWindow, DeviceContext, ChoosePixelFormat, SetPixelFormat,
    CreateContext, MakeCurrent, ReleaseCurrent, DeleteContext, ReleaseDeviceContext,
    DestroyWindow, UnregisterClass, StepCount
};
void setStepFailing(Step step, bool failing);
void clearStepFailures();

}  // namespace platform::display
