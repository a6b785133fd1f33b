// audio/wav_file.h: music as a 16-bit stereo WAV file, for the video capture and for
// the tool that makes the soundtrack.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes frames [first, first + count) of the interleaved stereo samples; frames past the
// end of the music are silence, so the file is exactly count frames long whatever the
// music's length. False with a message when the file cannot be written.
bool writeWav(const std::string& path, const std::vector<int16_t>& interleavedStereo, uint32_t rate,
              uint64_t first, uint64_t count, std::string& error);
