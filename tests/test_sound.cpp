// The sound core (sound/sound.h) on the MP3 files of tests/data/audio/, made by
// tools/make_audio_fixtures.sh. Playback is silent (device 0) and runs on the virtual
// clock, so every playback position below is exact. The expected levels come from
// samples decoded here with libmpg123 directly, not through the core.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/wav_file.h"
#include "platform/clock.h"
#include "sound/sound.h"
#include "sound/sound_core.h"
#include "sound/sound_decode.h"
#include "support/temp_folder.h"

namespace {

std::string fixture(const std::string& name) {
    return std::string(VELORIN_SOURCE_DIR) + "/tests/data/audio/" + name;
}

// Plain libmpg123: every frame as stereo s16 at the file's own rate.
struct Decoded {
    std::vector<int16_t> samples;
    long rate = 0;
    size_t frames() const { return samples.size() / 2; }
};

Decoded decodeDirectly(const std::string& path) {
    Decoded d;
    mpg123_init();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    int channels = 0, encoding = 0;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK &&
        mpg123_getformat(mh, &d.rate, &channels, &encoding) == MPG123_OK) {
        std::vector<unsigned char> buffer(65536);
        for (;;) {
            size_t bytes = 0;
            const int result = mpg123_read(mh, buffer.data(), buffer.size(), &bytes);
            const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
            d.samples.insert(d.samples.end(), s, s + bytes / 2);
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        }
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return d;
}

// The reading the core owes at `pos`: peak of both channels over the 20 ms before it.
uint32_t expectedLevel(const Decoded& d, size_t pos) {
    const size_t window = size_t(d.rate) / 50;
    int peak = 0;
    for (size_t f = pos > window ? pos - window : 0; f < pos; ++f)
        peak = std::max({peak, std::abs(int(d.samples[2 * f])), std::abs(int(d.samples[2 * f + 1]))});
    return uint32_t(peak) * 400u;
}

constexpr uint64_t kPlayStart = 5'000'000'000ull;

// The virtual time at which silent playback begun at kPlayStart reaches frame `pos`.
uint64_t timeOfFrame(uint64_t pos, uint32_t rate) {
    return kPlayStart + (pos * 1'000'000'000ull + rate - 1) / rate;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualClock(true);
        platform::setVirtualTime(kPlayStart);
        ASSERT_TRUE(sound::init(0, 44100));
    }
    void TearDown() override {
        sound::release();
        platform::useVirtualClock(false);
    }
};

struct Variant {
    const char* file;
    uint32_t rate;
    uint64_t frames;  // of the synthesised source: lame's gapless tag lets them all come back
};

const Variant kVariants[] = {
    {"cbr44_stereo.mp3", 44100, 52920},  {"vbr44_stereo.mp3", 44100, 52920},
    {"cbr44_mono.mp3", 44100, 52920},    {"cbr22_stereo.mp3", 22050, 33075},
    {"cbr48_stereo.mp3", 48000, 48000},  {"id3v2_picture.mp3", 44100, 52920},
};

TEST_F(SoundTest, EveryVariantPlaysItsWholeLengthAtItsOwnRate) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        const sound::StreamId id = sound::createStreamFromFile(fixture(v.file).c_str());
        ASSERT_NE(id, 0u);
        EXPECT_EQ(sound::length(id), v.frames);

        platform::setVirtualTime(kPlayStart);
        ASSERT_TRUE(sound::play(id));
        // The tone never falls silent, so the level holds up to the last frame and is 0
        // from the end on: the time of that drop proves both the length and the rate.
        platform::setVirtualTime(timeOfFrame(v.frames - 1, v.rate));
        EXPECT_GT(sound::level(id), 0u);
        platform::setVirtualTime(timeOfFrame(v.frames, v.rate));
        EXPECT_EQ(sound::level(id), 0u);
        platform::setVirtualTime(timeOfFrame(10 * v.frames, v.rate));
        EXPECT_EQ(sound::level(id), 0u);
        EXPECT_TRUE(sound::freeStream(id));
    }
}

TEST_F(SoundTest, LevelIsThePeakOfTheLast20MsOfTheSamples) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        const Decoded d = decodeDirectly(fixture(v.file));
        ASSERT_EQ(d.rate, long(v.rate));
        const sound::StreamId id = sound::createStreamFromFile(fixture(v.file).c_str());
        ASSERT_NE(id, 0u);
        ASSERT_EQ(sound::length(id), d.frames());
        platform::setVirtualTime(kPlayStart);
        ASSERT_TRUE(sound::play(id));

        // Multiples of 4032 = 63 x 64 are block boundaries at every rate here; the first
        // ones fall inside the opening 20 ms, where the window is cut at frame 0.
        std::vector<uint64_t> positions = {4032};
        if (v.rate != 48000) positions.insert(positions.end(), {63, 378, 819, 882, 945});
        for (uint64_t p = 2 * 4032; p < d.frames(); p += 4032 * 3) positions.push_back(p);
        int nonZero = 0;
        for (const uint64_t pos : positions) {
            SCOPED_TRACE(pos);
            platform::setVirtualTime(timeOfFrame(pos, v.rate));
            const uint32_t expected = expectedLevel(d, size_t(pos));
            EXPECT_EQ(sound::level(id), expected);
            nonZero += expected > 0;
        }
        EXPECT_GT(nonZero, 3);  // the comparison saw real music, not zeros on both sides
        sound::freeStream(id);
    }
}

TEST_F(SoundTest, LevelIsZeroWhenNothingPlays) {
    const sound::StreamId id = sound::createStreamFromFile(fixture("cbr44_stereo.mp3").c_str());
    ASSERT_NE(id, 0u);
    sound::length(id);
    platform::setVirtualTime(timeOfFrame(20000, 44100));
    EXPECT_EQ(sound::level(id), 0u) << "before play()";

    platform::setVirtualTime(kPlayStart);
    ASSERT_TRUE(sound::play(id));
    EXPECT_EQ(sound::level(id), 0u) << "at the start, with no 20 ms behind it";
    platform::setVirtualTime(timeOfFrame(20160, 44100));
    EXPECT_GT(sound::level(id), 0u);

    // play() again starts over from frame 0 at the new time.
    ASSERT_TRUE(sound::play(id));
    EXPECT_EQ(sound::level(id), 0u);
    platform::advanceVirtualTime(timeOfFrame(20160, 44100) - kPlayStart);
    EXPECT_GT(sound::level(id), 0u);

    ASSERT_TRUE(sound::stop());
    EXPECT_EQ(sound::level(id), 0u) << "after stop()";
    ASSERT_TRUE(sound::freeStream(id));
    EXPECT_EQ(sound::level(id), 0u) << "after freeStream()";
    EXPECT_FALSE(sound::freeStream(id));
    EXPECT_FALSE(sound::play(id));
}

TEST_F(SoundTest, ATruncatedFilePlaysWhatDecodes) {
    const Decoded whole = decodeDirectly(fixture("cbr44_stereo.mp3"));
    const Decoded half = decodeDirectly(fixture("truncated_half.mp3"));
    const sound::StreamId id = sound::createStreamFromFile(fixture("truncated_half.mp3").c_str());
    ASSERT_NE(id, 0u);
    const uint64_t frames = sound::length(id);
    EXPECT_GT(frames, whole.frames() / 3);
    EXPECT_LT(frames, whole.frames());
    EXPECT_EQ(frames, half.frames());

    platform::setVirtualTime(kPlayStart);
    sound::play(id);
    const uint64_t lastBlock = (frames - 1) / 63 * 63;
    platform::setVirtualTime(timeOfFrame(lastBlock, 44100));
    EXPECT_EQ(sound::level(id), expectedLevel(half, size_t(lastBlock)));
    EXPECT_GT(sound::level(id), 0u);
    platform::setVirtualTime(timeOfFrame(frames, 44100));
    EXPECT_EQ(sound::level(id), 0u);
}

// A file of these bytes in the test's folder.
std::string fileOf(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testTempFolder() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

TEST_F(SoundTest, FilesThatAreNotMp3GiveNoStreamAndSayWhyToTheCallerAlone) {
    // Music saved in another format under the MP3's name, and files with no audio at all.
    std::string wav;
    {
        std::string error;
        const std::string path = testTempFolder() + "music.wav";
        ASSERT_TRUE(writeWav(path, std::vector<int16_t>(2 * 4410, 1000), 44100, 0, 4410, error)) << error;
        wav = path;
    }
    std::vector<uint8_t> ogg = {'O', 'g', 'g', 'S', 0, 2};
    ogg.resize(4096, 0x5a);
    // An ID3v2 tag of 1000 bytes (its size in 7-bit bytes) and nothing after it.
    std::vector<uint8_t> tagOnly = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x07, 0x68};
    tagOnly.resize(10 + 1000, 0);
    const struct {
        std::string path;
        const char* why;  // how the reason starts
    } bad[] = {
        {fixture("no_such_file.mp3"), "cannot be opened (No such file or directory)"},
        {testTempFolder(), "cannot be opened (not a regular file but a folder)"},
        {fixture("empty.mp3"), "empty"},
        {fixture("truncated_to_10_bytes.mp3"), "not an MP3 file"},  // one frame header, cut
        {fixture("text.mp3"), "not an MP3 file"},
        {fixture("random_bytes.mp3"), "not an MP3 file"},
        {fixture("picture.jpg"), "not an MP3 file"},
        {wav, "a WAV file, not MP3"},
        {fileOf("music.ogg", ogg), "an Ogg file, not MP3"},
        {fileOf("tag_only.mp3", tagOnly), "no audio in it"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.path);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        std::string why;
        const sound::StreamId id = sound::createStreamFromFile(b.path.c_str(), &why);
        std::vector<int16_t> samples = {1, 2};
        uint32_t rate = 7;
        EXPECT_FALSE(sound::decodeWholeFile(b.path.c_str(), samples, rate));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the core writes nothing itself";
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(why.rfind(b.why, 0), 0u) << why;
        EXPECT_TRUE(samples.empty());
        EXPECT_EQ(rate, 0u);
    }
    EXPECT_EQ(sound::createStreamFromFile(nullptr), 0u);

    // Every call takes id 0 and does nothing with it.
    EXPECT_FALSE(sound::play(0));
    EXPECT_EQ(sound::level(0), 0u);
    EXPECT_EQ(sound::length(0), 0u);
    EXPECT_FALSE(sound::freeStream(0));
    EXPECT_TRUE(sound::update());
}

TEST_F(SoundTest, DecodeWholeFileGivesTheSamplesThatPlay) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        std::vector<int16_t> samples;
        uint32_t rate = 0;
        ASSERT_TRUE(sound::decodeWholeFile(fixture(v.file).c_str(), samples, rate));
        EXPECT_EQ(rate, v.rate);
        EXPECT_EQ(samples, decodeDirectly(fixture(v.file)).samples);
    }
}

TEST_F(SoundTest, ReleaseAndInitAgain) {
    const sound::StreamId first = sound::createStreamFromFile(fixture("cbr44_stereo.mp3").c_str());
    ASSERT_NE(first, 0u);
    sound::play(first);
    // release() frees what is still open, and is safe twice, as are stop() and freeStream().
    EXPECT_TRUE(sound::stop());
    EXPECT_TRUE(sound::release());
    EXPECT_FALSE(sound::release());
    EXPECT_FALSE(sound::stop());
    EXPECT_EQ(sound::level(first), 0u);
    EXPECT_FALSE(sound::freeStream(first));

    ASSERT_TRUE(sound::init(0, 44100));
    const Decoded d = decodeDirectly(fixture("cbr22_stereo.mp3"));
    const sound::StreamId second = sound::createStreamFromFile(fixture("cbr22_stereo.mp3").c_str());
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    sound::length(second);
    ASSERT_TRUE(sound::start());
    platform::setVirtualTime(kPlayStart);
    ASSERT_TRUE(sound::play(second));
    platform::setVirtualTime(timeOfFrame(8064, 22050));
    EXPECT_EQ(sound::level(second), expectedLevel(d, 8064));
    EXPECT_GT(sound::level(second), 0u);
}

TEST_F(SoundTest, FreeingAStreamWhileItIsStillDecoding) {
    // The decoder thread is stopped and joined however far it got.
    for (int i = 0; i < 20; ++i) {
        const sound::StreamId id = sound::createStreamFromFile(fixture("vbr44_stereo.mp3").c_str());
        ASSERT_NE(id, 0u);
        sound::play(id);
        sound::level(id);
        EXPECT_TRUE(sound::freeStream(id));
    }
}

// Through a real SDL device: the dummy driver consumes audio in real time with no
// hardware. The virtual clock stands still, so the position is exactly the frames the
// callback has produced, less one device buffer; these waits are for the audio thread
// to get somewhere, bounded generously, and assert nothing about how fast it went.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform::useVirtualClock(true);
        platform::setVirtualTime(kPlayStart);
    }
    void TearDown() override {
        sound::release();
        platform::useVirtualClock(false);
        unsetenv("SDL_AUDIODRIVER");
    }

    template <typename Condition>
    static bool waitFor(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            std::this_thread::yield();
        }
        return false;
    }
};

TEST_F(DeviceTest, StreamsOfEveryRateGoOutThroughTheCallback) {
    // 44.1 kHz goes to the device as it is, 48 and 22.05 kHz through the resampler. The
    // level follows the (virtual) clock whatever the device does; that the device is heard
    // shows once its callback has mixed.
    for (const char* name : {"cbr44_stereo.mp3", "cbr48_stereo.mp3", "cbr22_stereo.mp3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(sound::init(-1, 44100));
        const sound::StreamId id = sound::createStreamFromFile(fixture(name).c_str());
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(sound::start());
        ASSERT_TRUE(sound::play(id));
        sound::waitForOpening();
        EXPECT_TRUE(waitFor([&] { return !sound::playsSilently(); })) << "the callback never mixed";
        const uint64_t frames = sound::length(id);
        ASSERT_GT(frames, 0u);
        platform::setVirtualTime(kPlayStart + frames / 2 * 1'000'000'000ull / 44100);
        EXPECT_GT(sound::level(id), 0u);
        EXPECT_TRUE(sound::stop());
        EXPECT_TRUE(sound::freeStream(id));
        EXPECT_TRUE(sound::release());
        platform::setVirtualTime(kPlayStart);
    }
}

}  // namespace
