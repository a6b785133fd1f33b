// sound/sound_decode.h: a whole MP3 file decoded at once, for the tools that need
// every sample up front (the video capture writes the soundtrack beside its frames) and
// for the tests that check the playing core against the samples.
//
// It decodes exactly as playback does, through the build's MP3 reader
// (platform/mp3_reader.h), the one that sound_core.cpp decodes streams with, so the
// samples are the ones that level() reads.
#pragma once
#include <cstdint>
#include <vector>

namespace sound {

// Interleaved stereo signed 16-bit frames at the file's own rate; mono comes out on
// both channels. False, with the vector emptied and rate 0, for a file that would give
// no stream (missing, empty, truncated to nothing, not an MP3).
bool decodeWholeFile(const char* path, std::vector<int16_t>& interleavedStereo, uint32_t& rate);

}  // namespace sound
