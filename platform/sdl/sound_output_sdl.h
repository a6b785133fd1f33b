// The SDL2 audio output (sound_output_sdl.cpp), for Linux's device output to fall back on.
// Private to the platform layer.
#pragma once
#include "platform/sound_output.h"

namespace platform::sound {

Output& sdlOutput();

}  // namespace platform::sound
