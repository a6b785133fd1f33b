/*
 * Interpolates while input arrives, not when output is asked for: put() and flush() run convert(),
 * which fills output_, and get() only copies from it. Reading stays cheap, but a put() grows both
 * buffers until convert() or get() trims them. No locking here, so calls must not overlap.
 */
#include "sound/linear_resampler.h"

#include <algorithm>
#include <cstring>

namespace sound {

LinearResampler::LinearResampler(uint32_t fromRate, uint32_t toRate) : from_(fromRate), to_(toRate) {}

std::unique_ptr<LinearResampler> newLinearResampler(uint32_t fromRate, uint32_t toRate) {
    if (fromRate == 0 || toRate == 0) return nullptr;
    return std::make_unique<LinearResampler>(fromRate, toRate);
}

bool LinearResampler::put(const int16_t* interleavedStereo, uint32_t frames) {
    if (frames == 0) return false;
    input_.insert(input_.end(), interleavedStereo, interleavedStereo + 2 * size_t(frames));
    convert(false);
    return true;
}

void LinearResampler::flush() { convert(true); }

// Every output frame whose two neighbours are in (or, at the end, whose left one is:
// the last frame is held), then the input frames no later frame needs are dropped.
void LinearResampler::convert(bool toTheEnd) {
    const uint64_t frames = input_.size() / 2;
    for (;;) {
        const uint64_t left = position_ / to_, fraction = position_ % to_;
        // Without toTheEnd the newest frame waits for its right neighbour; with it, `right` is
        // clamped to that frame itself.
        if (left >= frames || (left + 1 >= frames && !toTheEnd)) break;
        const uint64_t right = std::min(left + 1, frames - 1);
        for (int channel = 0; channel < 2; ++channel) {
            const int64_t a = input_[2 * left + channel], b = input_[2 * right + channel];
            // 64-bit because the sample difference times the fraction can exceed 32 bits. From
            // 48000 to 44100, output frame 1 has left 1, fraction 3900: a = 0, b = 441 gives 39.
            output_.push_back(int16_t(a + (b - a) * int64_t(fraction) / int64_t(to_)));
        }
        position_ += from_;
    }
    // A step down can pass the end of the input: at 3 to 1 with two frames in, position_ reaches
    // 3, two are dropped, and the 1 left over skips a frame of the next put().
    const uint64_t passed = std::min(position_ / to_, frames);
    input_.erase(input_.begin(), input_.begin() + ptrdiff_t(2 * passed));
    position_ -= passed * to_;
}

uint32_t LinearResampler::available() const { return uint32_t((output_.size() - outputAt_) / 2); }

uint32_t LinearResampler::get(int16_t* interleavedStereo, uint32_t frames) {
    const uint32_t n = std::min(frames, available());
    if (n == 0) return 0;  // output_ may be empty: no memcpy from its null data()
    std::memcpy(interleavedStereo, output_.data() + outputAt_, size_t(n) * 2 * sizeof(int16_t));
    outputAt_ += size_t(n) * 2;
    if (outputAt_ == output_.size()) {
        output_.clear();
        outputAt_ = 0;
    } else if (outputAt_ > 65536) {
        output_.erase(output_.begin(), output_.begin() + ptrdiff_t(outputAt_));
        outputAt_ = 0;
    }
    return n;
}

void LinearResampler::clear() {
    input_.clear();
    output_.clear();
    outputAt_ = 0;
    position_ = 0;
}

}  // namespace sound
