// The SDL2 audio output (sound_output_sdl.cpp), for the Linux device output to fall back
// on and to make resamplers with. Private to the platform layer.
#pragma once
#include "platform/sound_output.h"

namespace platform::sound {

Output& sdlOutput();

}  // namespace platform::sound
