// The PulseAudio output (sound_output_pulse.cpp), for Linux's device output to try first.
// Private to the platform layer.
#pragma once
#include "platform/sound_output.h"

namespace platform::sound {

// Opens for the default device only (-1), on the default server; false where none answers.
Output& pulseOutput();

}  // namespace platform::sound
