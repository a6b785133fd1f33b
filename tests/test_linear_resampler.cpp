// The linear resampler that the sound core converts streams with: the right number of
// frames at the right speed, whatever the split of its input, and a fresh start after
// clear().
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sound/linear_resampler.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 441.0;
constexpr double kAmplitude = 10000.0;

// A tone of kToneHz at `rate`: a sine on the left, a cosine on the right.
int16_t tone(uint64_t frame, uint32_t rate, int channel) {
    const double phase = 2 * kPi * kToneHz * double(frame) / double(rate);
    return int16_t(std::lround(kAmplitude * (channel == 0 ? std::sin(phase) : std::cos(phase))));
}

std::vector<int16_t> toneFrames(uint64_t frames, uint32_t rate) {
    std::vector<int16_t> samples;
    for (uint64_t f = 0; f < frames; ++f)
        for (int channel = 0; channel < 2; ++channel) samples.push_back(tone(f, rate, channel));
    return samples;
}

// Puts the frames in pieces of the given sizes, in turn, getting whatever is ready after
// each; then flushes and gets the rest.
std::vector<int16_t> convert(sound::LinearResampler& resampler, const std::vector<int16_t>& input,
                             const std::vector<uint32_t>& pieces) {
    std::vector<int16_t> output;
    auto drain = [&] {
        std::vector<int16_t> buffer(2 * 333);
        while (uint32_t got = resampler.get(buffer.data(), 333)) output.insert(output.end(), buffer.begin(), buffer.begin() + 2 * got);
    };
    const uint32_t frames = uint32_t(input.size() / 2);
    for (uint32_t at = 0, i = 0; at < frames; ++i) {
        const uint32_t n = std::min(pieces[i % pieces.size()], frames - at);
        EXPECT_TRUE(resampler.put(input.data() + 2 * at, n));
        at += n;
        drain();
    }
    resampler.flush();
    drain();
    return output;
}

struct RateCase {
    uint32_t from, to;
};

class LinearResamplerRates : public testing::TestWithParam<RateCase> {};

// Two seconds of the tone come out as exactly two seconds at the new rate, each frame where the
// tone is at that moment: a wrong ratio or a lost or repeated frame at a piece's edge
// puts the phase off by far more than the interpolation's own error (under 1 % of the
// amplitude for this tone).
TEST_P(LinearResamplerRates, TheToneKeepsItsSpeedAndItsLength) {
    const auto [from, to] = GetParam();
    const uint64_t inputFrames = 2 * uint64_t(from);
    const std::vector<int16_t> input = toneFrames(inputFrames, from);
    for (const std::vector<uint32_t>& pieces : {std::vector<uint32_t>{uint32_t(inputFrames)},
                                                std::vector<uint32_t>{1, 7, 2048, 3, 941}}) {
        sound::LinearResampler resampler(from, to);
        const std::vector<int16_t> output = convert(resampler, input, pieces);
        // Output frame k is input position k x from / to: those before the input's end.
        const uint64_t frames = output.size() / 2;
        EXPECT_EQ(frames, 2 * uint64_t(to)) << from << " -> " << to << " in pieces of " << pieces.size();
        int worst = 0;
        for (uint64_t k = 0; k + 1 < frames; ++k)
            for (int channel = 0; channel < 2; ++channel)
                worst = std::max(worst, std::abs(output[2 * k + channel] - tone(k, to, channel)));
        EXPECT_LT(worst, 100) << from << " -> " << to;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LinearResamplerRates,
                         testing::Values(RateCase{48000, 44100}, RateCase{44100, 48000}, RateCase{22050, 44100},
                                         RateCase{32000, 44100}, RateCase{44100, 44100}));

TEST(LinearResampler, TheSameRateGivesTheInputUnchanged) {
    const std::vector<int16_t> input = toneFrames(5000, 44100);
    sound::LinearResampler resampler(44100, 44100);
    EXPECT_EQ(convert(resampler, input, {13, 1000}), input);
}

// After clear() the resampler holds nothing and starts again at position 0: what follows
// is converted as by a new one, whatever was half done.
TEST(LinearResampler, ClearStartsAfresh) {
    const std::vector<int16_t> first = toneFrames(1001, 48000);
    std::vector<int16_t> second = toneFrames(3000, 48000);
    for (int16_t& s : second) s = int16_t(s / 2);

    sound::LinearResampler used(48000, 44100);
    ASSERT_TRUE(used.put(first.data(), 1001));
    used.clear();
    EXPECT_EQ(used.available(), 0u);
    sound::LinearResampler fresh(48000, 44100);
    EXPECT_EQ(convert(used, second, {700}), convert(fresh, second, {700}));
}

TEST(LinearResampler, NothingPutIsNothingTakenAndNoRateGivesNone) {
    sound::LinearResampler resampler(48000, 44100);
    const int16_t frame[2] = {1, 2};
    EXPECT_FALSE(resampler.put(frame, 0));
    EXPECT_EQ(sound::newLinearResampler(0, 44100), nullptr);
    EXPECT_EQ(sound::newLinearResampler(48000, 0), nullptr);
    EXPECT_NE(sound::newLinearResampler(48000, 44100), nullptr);
}

}  // namespace
