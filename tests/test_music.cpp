// The music player (audio/music_player.h): the level quotient, and the start-up to exit
// sequence over the sound back end, silent (MusicOutput::Silent) on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/music_player.h"
#include "platform/clock.h"
#include "sound/sound.h"
#include "sound/sound_decode.h"

namespace {

TEST(LevelQuotient, Boundaries) {
    const struct {
        uint32_t reading;
        int32_t quotient;
    } cases[] = {
        {0, 0},           {25599, 0},           {25600, 1},
        {86 * 25600 - 1, 85}, {86 * 25600, 86}, {512 * 25600, 512},
        {4294967295u, 167772},
    };
    for (const auto& c : cases) EXPECT_EQ(levelQuotient(c.reading), c.quotient) << c.reading;
}

std::string fixture(const std::string& name) {
    return std::string(VELORIN_SOURCE_DIR) + "/tests/data/audio/" + name;
}

constexpr uint64_t kStart = 2'000'000'000ull;

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A device would open if one were asked for, and its clock would not follow the
        // virtual one: the exact levels below show that Silent opened none.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform::useVirtualClock(true);
        platform::setVirtualTime(kStart);
    }
    void TearDown() override {
        stopMusic();
        platform::useVirtualClock(false);
        unsetenv("SDL_AUDIODRIVER");
    }

    // Moves the virtual clock to the moment the music, started at kStart, reaches `frame`.
    static void reach(uint64_t frame, uint32_t rate) {
        platform::setVirtualTime(kStart + (frame * 1'000'000'000ull + rate - 1) / rate);
    }
};

TEST_F(MusicTest, LevelFollowsTheMusic) {
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    ASSERT_TRUE(sound::decodeWholeFile(fixture("cbr44_stereo.mp3").c_str(), samples, rate));

    startMusic(fixture("cbr44_stereo.mp3").c_str(), MusicOutput::Silent);
    ASSERT_NE(musicStream, 0u);
    const uint64_t frames = sound::length(musicStream);
    ASSERT_EQ(frames, samples.size() / 2);

    EXPECT_EQ(musicLevel(), 0);  // nothing heard yet
    bool sawLoud = false;
    for (uint64_t pos = 4032; pos < frames; pos += 4032) {
        SCOPED_TRACE(pos);
        reach(pos, rate);
        updateMusic();
        int peak = 0;
        for (uint64_t i = 2 * (pos - rate / 50); i < 2 * pos; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        EXPECT_EQ(musicLevel(), peak * 400 / 25600);
        sawLoud = sawLoud || musicLevel() >= 86;
    }
    EXPECT_TRUE(sawLoud);
    reach(frames, rate);
    EXPECT_EQ(musicLevel(), 0);  // the music is over

    stopMusic();
    EXPECT_EQ(musicStream, 0u);
    EXPECT_EQ(musicLevel(), 0);
}

TEST_F(MusicTest, TheShowSurvivesAFileThatDoesNotPlay) {
    for (const char* name : {"no_such_file.mp3", "empty.mp3", "truncated_to_10_bytes.mp3", "text.mp3",
                             "random_bytes.mp3", "picture.jpg"}) {
        SCOPED_TRACE(name);
        startMusic(fixture(name).c_str(), MusicOutput::Silent);
        EXPECT_EQ(musicStream, 0u);
        for (int frame = 0; frame < 3; ++frame) {
            platform::advanceVirtualTime(500'000'000);
            updateMusic();
            EXPECT_EQ(musicLevel(), 0);
        }
        stopMusic();
        EXPECT_EQ(musicLevel(), 0);
    }
}

TEST_F(MusicTest, StartsAgainAfterStopping) {
    startMusic(fixture("cbr48_stereo.mp3").c_str(), MusicOutput::Silent);
    ASSERT_NE(musicStream, 0u);
    stopMusic();
    stopMusic();  // a second stop finds nothing to do

    platform::setVirtualTime(kStart);
    startMusic(fixture("cbr22_stereo.mp3").c_str(), MusicOutput::Silent);
    ASSERT_NE(musicStream, 0u);
    sound::length(musicStream);
    reach(11025, 22050);
    EXPECT_GT(musicLevel(), 0);
}

}  // namespace
