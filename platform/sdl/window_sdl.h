// platform/sdl/window_sdl.h: the SDL back end's one window, for the back end's other
// files: the message boxes take it as their owner. Internal to platform/sdl/.
#pragma once
#include <SDL.h>

namespace platform::display {

SDL_Window* displayWindow();  // nullptr while there is none, or once the display's connection is lost

}  // namespace platform::display
