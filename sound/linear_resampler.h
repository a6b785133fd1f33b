// sound/linear_resampler.h: a stream's frames converted to another rate by linear
// interpolation between neighbouring frames: the sound core's, for a stream whose rate
// is not the output's, whichever output mixes (PulseAudio, SDL, waveOut).
//
// Output frame k is the input at position k x from / to frames, exactly: the position is
// kept as a whole number of 1/to-th frames, so a stream of any length neither gains nor
// loses time, however its frames are split into put() calls, and it holds back one input
// frame at most. SDL's own converter (SDL_AudioStream, SDL 2.26) does neither: it drops
// the fraction of an output frame that each put() would give (0.8 frame in 1024 from
// 48 to 44.1 kHz, so the music ran 0.085% fast) and holds back 512 output frames. No filtering: music mixed
// down by a few kHz loses nothing a listener hears from a show's soundtrack, and one
// going up gains nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace sound {

// Made on the main thread, then used only by the mixing thread.
class LinearResampler {
public:
    LinearResampler(uint32_t fromRate, uint32_t toRate);  // neither 0
    bool put(const int16_t* interleavedStereo, uint32_t frames);  // false only for 0 frames
    void flush();  // no more input: the frames up to the last one put, which is held after it
    uint32_t available() const;  // converted frames ready
    uint32_t get(int16_t* interleavedStereo, uint32_t frames);  // up to `frames`; how many
    void clear();  // drop everything put and not yet got

private:
    void convert(bool toTheEnd);

    uint64_t from_, to_;
    std::vector<int16_t> input_;   // frames not yet passed, interleaved; input_[0] is position 0
    uint64_t position_ = 0;        // the next output frame's input position, in 1/to_ frames
    std::vector<int16_t> output_;  // converted frames, interleaved
    size_t outputAt_ = 0;          // samples of output_ already got
};

// nullptr for a rate of 0.
std::unique_ptr<LinearResampler> newLinearResampler(uint32_t fromRate, uint32_t toRate);

}  // namespace sound
