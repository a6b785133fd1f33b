// The sound core (sound/sound_core.h) through an output of the test's own: the test
// plays the mixing thread, calling the fill function the core handed the output, buffer
// by buffer on the virtual clock; streams are fed samples directly, so the decoder is
// exactly as far as the test says. Also the level table and the sample ring on synthetic
// samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/sound_output.h"
#include "sound/linear_resampler.h"
#include "sound/sound.h"
#include "sound/sound_core.h"
#include "sound/sound_tables.h"

using platform::sound::BufferTime;
using platform::sound::Feed;
using platform::sound::OutputFormat;

namespace {

constexpr uint32_t kFullScaleReading = 512u * 25600u;

class FakeOutput final : public platform::sound::Output {
public:
    OutputFormat format{44100, 256, true};
    bool opens = true;
    bool running = false;
    bool closed = false;
    Feed feed;  // what the core handed it at its last opening

    bool open(int, uint32_t, const Feed& given, OutputFormat& opened) override {
        {
            // A device that takes its time: open() waits until the test lets it finish.
            std::unique_lock<std::mutex> lock(gateMutex);
            ++tries;
            gateChanged.notify_all();
            gateChanged.wait(lock, [this] { return gateOpen; });
            if (!opens) return false;
            closed = false;
        }
        feed = given;
        opened = format;
        return true;
    }
    // Until open() has been entered `count` times in all.
    bool waitForTries(int count) {
        std::unique_lock<std::mutex> lock(gateMutex);
        return gateChanged.wait_for(lock, std::chrono::seconds(60), [&] { return tries >= count; });
    }
    void setOpens(bool willOpen) {
        std::lock_guard<std::mutex> lock(gateMutex);
        opens = willOpen;
    }
    void holdOpening() {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = false;
    }
    void finishOpening() {
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            gateOpen = true;
        }
        gateChanged.notify_all();
    }
    void run(bool on) override { running = on; }
    void close() override {
        std::lock_guard<std::mutex> lock(gateMutex);
        closed = true;
        gateChanged.notify_all();  // under the lock: the test may end as soon as it wakes
    }
    bool waitUntilClosed() {
        std::unique_lock<std::mutex> lock(gateMutex);
        return gateChanged.wait_for(lock, std::chrono::seconds(60), [this] { return closed; });
    }

    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateOpen = true;
    int tries = 0;  // open() calls

    // The mixing thread's next buffer, at the virtual time it is: heard a buffer on (an
    // output that does not say when), or as `time` says (one that saysWhenHeard).
    std::vector<int16_t> mixNext(uint32_t frames, const BufferTime& time = {}) {
        std::vector<int16_t> out(size_t(frames) * 2, 0x5555);  // fill must overwrite all of it
        feed.fill(out.data(), frames, time);
        return out;
    }
    // Nanoseconds that `frames` output frames last.
    uint64_t duration(uint64_t frames) const { return frames * 1'000'000'000ull / format.rate; }
};

// Frame f of a ramp: left f + 1, right -(f + 1). The peak of a window is the frame
// number after its last frame, so a level reading shows the playback position.
std::vector<int16_t> ramp(uint32_t first, uint32_t count) {
    std::vector<int16_t> samples;
    for (uint32_t f = first; f < first + count; ++f) samples.insert(samples.end(), {int16_t(f + 1), int16_t(-int(f + 1))});
    return samples;
}

std::vector<int16_t> silence(uint32_t frames) { return std::vector<int16_t>(size_t(frames) * 2, 0); }

std::vector<int16_t> joined(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The reading of a ramp stream at a position, with 63-frame blocks (44.1 and 22.05 kHz).
uint32_t rampReading(uint64_t position) { return uint32_t(position / 63 * 63) * 400u; }

// An output that plays the streams itself from their files (the page's Web Audio): it
// answers when each stream's frame 0 is heard, or that it cannot play it.
class PlayerOutput final : public platform::sound::Output {
public:
    uint64_t latency = 50'000'000;  // ns from play() until a stream is heard
    bool plays = true;
    std::vector<std::string> sources;  // what each playStream() was asked to play
    std::vector<sound::StreamId> ended;
    int keptInStep = 0;
    bool running = false;

    bool open(int, uint32_t rate, const Feed&, OutputFormat& opened) override {
        opened = {};
        opened.rate = rate;
        opened.playsStreams = true;
        return true;
    }
    void run(bool on) override { running = on; }
    void close() override {}
    bool playStream(sound::StreamId, const char* source, uint32_t, uint64_t& origin) override {
        sources.push_back(source);
        origin += latency;
        return plays;
    }
    void endStream(sound::StreamId stream) override { ended.push_back(stream); }
    void keepInStep() override { ++keptInStep; }
};

class SoundCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualClock(true);
        platform::setVirtualTime(1'000'000'000);
    }
    void TearDown() override {
        sound::release();
        platform::useVirtualClock(false);
    }

    sound::StreamId rampStream(uint32_t rate, uint32_t frames, bool ended) {
        const sound::StreamId id = sound::createStreamFromSamples(rate);
        const std::vector<int16_t> samples = ramp(0, frames);
        EXPECT_TRUE(sound::appendSamples(id, samples.data(), frames));
        if (ended) {
            EXPECT_TRUE(sound::endSamples(id));
        }
        return id;
    }

    FakeOutput output;
    PlayerOutput player;
};

// The virtual time at which a stream whose frame 0 is heard at `origin` reaches `frame`
// at `rate`.
uint64_t timeOf(uint64_t origin, uint64_t frame, uint32_t rate) {
    return origin + (frame * 1'000'000'000ull + rate - 1) / rate;
}

TEST_F(SoundCoreTest, SilenceWhileTheDecoderIsBehindTakesItsPlaceAndTheStreamKeepsItsTime) {
    ASSERT_TRUE(sound::initWithOutput(output, 1, 44100));
    const sound::StreamId id = rampStream(44100, 600, false);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(sound::start());
    EXPECT_TRUE(output.running);
    ASSERT_TRUE(sound::play(id));

    // A new stream starts with the next buffer, heard a buffer from now.
    const uint64_t origin = platform::monotonicNanoseconds() + output.duration(256);
    EXPECT_EQ(output.mixNext(256), ramp(0, 256));
    platform::advanceVirtualTime(output.duration(256));
    EXPECT_EQ(output.mixNext(256), ramp(256, 256));
    platform::advanceVirtualTime(output.duration(256));
    // After frame 599 the decoder is behind: silence in its place, and the stream goes on
    // at its time, so frames 600 to 767 are never heard.
    EXPECT_EQ(output.mixNext(256), joined(ramp(512, 88), silence(168)));
    platform::advanceVirtualTime(output.duration(256));
    const std::vector<int16_t> more = ramp(600, 600);
    ASSERT_TRUE(sound::appendSamples(id, more.data(), 600));
    ASSERT_TRUE(sound::endSamples(id));
    EXPECT_EQ(output.mixNext(256), ramp(768, 256));
    platform::advanceVirtualTime(output.duration(256));
    EXPECT_EQ(output.mixNext(256), joined(ramp(1024, 176), silence(80))) << "the stream has ended";

    // The level reads the clock, whatever was mixed.
    for (const uint64_t position : {0ull, 62ull, 63ull, 600ull, 700ull, 1199ull}) {
        SCOPED_TRACE(position);
        platform::setVirtualTime(timeOf(origin, position, 44100));
        EXPECT_EQ(sound::level(id), rampReading(position));
    }
    platform::setVirtualTime(timeOf(origin, 1200, 44100));
    EXPECT_EQ(sound::level(id), 0u) << "the stream has ended";
    EXPECT_EQ(sound::length(id), 1200u);

    ASSERT_TRUE(sound::stop());
    EXPECT_FALSE(output.running);
    EXPECT_EQ(output.mixNext(8), silence(8)) << "a stopped stream is not mixed";
    ASSERT_TRUE(sound::freeStream(id));
    EXPECT_TRUE(sound::release());
    EXPECT_TRUE(output.closed);
}

TEST_F(SoundCoreTest, PlayingStreamsAreAddedAndClamped) {
    ASSERT_TRUE(sound::initWithOutput(output, 1, 44100));
    const struct {
        int16_t left, right;
        uint32_t frames;
        bool played;
    } streams[] = {{20000, -20000, 100, true}, {15000, -15000, 50, true}, {-7, 7, 100, false}};
    for (const auto& s : streams) {
        const sound::StreamId id = sound::createStreamFromSamples(44100);
        std::vector<int16_t> samples;
        for (uint32_t f = 0; f < s.frames; ++f) samples.insert(samples.end(), {s.left, s.right});
        ASSERT_TRUE(sound::appendSamples(id, samples.data(), s.frames));
        ASSERT_TRUE(sound::endSamples(id));
        if (s.played) {
            ASSERT_TRUE(sound::play(id));
        }
    }
    std::vector<int16_t> expected;
    for (int f = 0; f < 50; ++f) expected.insert(expected.end(), {32767, -32768});
    for (int f = 50; f < 100; ++f) expected.insert(expected.end(), {20000, -20000});
    expected = joined(expected, silence(28));
    EXPECT_EQ(output.mixNext(128), expected);
}

TEST_F(SoundCoreTest, PlayAgainStartsOverAtTheNextBuffer) {
    ASSERT_TRUE(sound::initWithOutput(output, 1, 44100));
    const sound::StreamId id = rampStream(44100, 1000, true);
    ASSERT_TRUE(sound::play(id));
    output.mixNext(256);
    platform::advanceVirtualTime(output.duration(256));
    output.mixNext(256);
    platform::advanceVirtualTime(output.duration(256));
    ASSERT_TRUE(sound::play(id));
    const uint64_t origin = platform::monotonicNanoseconds() + output.duration(256);
    EXPECT_EQ(output.mixNext(256), ramp(0, 256));
    platform::setVirtualTime(timeOf(origin, 300, 44100));
    EXPECT_EQ(sound::level(id), rampReading(300));
}

// At twice the rate, the core's linear resampler gives each frame of a ramp twice: the
// frame between two of them, halfway, rounds to the first.
TEST_F(SoundCoreTest, AStreamAtAnotherRateIsConvertedToTheOutputsRate) {
    ASSERT_TRUE(sound::initWithOutput(output, 1, 44100));
    const sound::StreamId id = rampStream(22050, 300, true);
    ASSERT_TRUE(sound::play(id));

    std::vector<int16_t> doubled;
    for (uint32_t f = 0; f < 300; ++f) doubled = joined(doubled, joined(ramp(f, 1), ramp(f, 1)));
    // The last frame only comes out of the resampler because the end of the stream
    // flushed it.
    const uint64_t origin = platform::monotonicNanoseconds() + output.duration(256);
    std::vector<int16_t> out = output.mixNext(500);
    out = joined(out, output.mixNext(256));
    EXPECT_EQ(out, joined(doubled, silence(156)));

    for (const uint64_t position : {62ull, 63ull, 200ull, 299ull}) {
        SCOPED_TRACE(position);
        platform::setVirtualTime(timeOf(origin, position, 22050));
        EXPECT_EQ(sound::level(id), rampReading(position));
    }
    platform::setVirtualTime(timeOf(origin, 300, 22050));
    EXPECT_EQ(sound::level(id), 0u);
}

// The first sample of a ramp buffer: the stream frame it starts with (as the ramp's
// 16-bit samples count it).
int16_t firstFrameOf(const std::vector<int16_t>& buffer) { return int16_t(buffer[0] - 1); }

TEST_F(SoundCoreTest, AfterAGapInTheOutputTheMusicGoesOnWhereTheClockIs) {
    output.format = {48000, 240, true};  // 5 ms buffers, exact on the nanosecond clock
    ASSERT_TRUE(sound::initWithOutput(output, 1, 48000));
    const sound::StreamId id = rampStream(48000, 200000, true);
    ASSERT_TRUE(sound::start());
    ASSERT_TRUE(sound::play(id));
    const uint64_t origin = platform::monotonicNanoseconds() + 5'000'000;
    uint32_t expected = 0;  // the stream frame the next buffer should start with
    // The device asks for `buffers` buffers, `late` ns after the last, then at its pace.
    auto run = [&](int buffers, uint64_t late) {
        platform::advanceVirtualTime(late);
        for (int i = 0; i < buffers; ++i) {
            const std::vector<int16_t> out = output.mixNext(240);
            ASSERT_EQ(firstFrameOf(out), int16_t(expected + 0)) << "buffer " << i;
            expected += 240;
            platform::advanceVirtualTime(5'000'000);
        }
    };
    run(200, 0);  // a second of steady playing
    ASSERT_FALSE(HasFailure());

    // Late buffers that the device catches up on (it still had enough to play, and asks
    // for the next ones at once) change nothing: 15 ms late, then 60 ms late.
    auto catchUp = [&](int buffers) {
        for (int i = 0; i < buffers; ++i) {
            ASSERT_EQ(firstFrameOf(output.mixNext(240)), int16_t(expected));
            expected += 240;
        }
    };
    run(1, 15'000'000);
    catchUp(3);
    run(100, 0);
    run(1, 60'000'000);
    catchUp(12);
    run(100, 0);
    ASSERT_FALSE(HasFailure());

    // A gap of 100 ms after which the device goes on at its pace: it has missed 4800
    // frames for good. A second later the music is moved on by as many.
    run(1, 100'000'000);
    run(199, 0);
    ASSERT_FALSE(HasFailure());
    const std::vector<int16_t> moved = output.mixNext(240);
    EXPECT_EQ(firstFrameOf(moved), int16_t(expected + 4800));
    // In step with the clock again: the buffer holds what is heard when it is, 5 ms on.
    const uint64_t now = platform::monotonicNanoseconds();
    EXPECT_EQ(uint64_t(expected + 4800), (now + 5'000'000 - origin) * 48000 / 1'000'000'000ull);
}

// An output that says how far ahead each buffer is heard (a sound server's queue).
TEST_F(SoundCoreTest, AnOutputThatSaysWhenABufferIsHeardKeepsEveryStreamToTheClock) {
    output.format = {8000, 80, true};  // 10 ms buffers
    output.format.saysWhenHeard = true;
    ASSERT_TRUE(sound::initWithOutput(output, 1, 8000));
    const sound::StreamId id = rampStream(8000, 20000, true);
    ASSERT_TRUE(sound::start());
    ASSERT_TRUE(sound::play(id));
    auto mixHeardIn = [&](uint64_t heardIn, bool afterGap = false) {
        return firstFrameOf(output.mixNext(80, BufferTime{heardIn, afterGap}));
    };
    // The first buffer is placed by the device's word on it: heard 200 ms on, frame 0.
    const uint64_t origin = platform::monotonicNanoseconds() + 200'000'000;
    EXPECT_EQ(mixHeardIn(200'000'000), 0);
    int16_t expected = 80;
    // Its word on the buffers after it lags behind (not yet told of what was written),
    // wavers by 20 ms, is once 150 ms out and then 40 ms out for good: the music plays on
    // unbroken.
    for (int i = 0; i < 40; ++i) {
        if (i >= 2) platform::advanceVirtualTime(10'000'000);
        const uint64_t heardIn = i < 2    ? 200'000'000
                                 : i == 10 ? 350'000'000
                                 : i > 20  ? 240'000'000
                                 : i % 2   ? 190'000'000
                                           : 210'000'000;
        ASSERT_EQ(mixHeardIn(heardIn), expected) << "buffer " << i;
        expected += 80;
    }
    // Held up for 400 ms, the device has played its queue out and waited 100 ms: it says
    // so with the buffer it asks for next, heard at once, and fills its queue again. That
    // buffer holds what the clock says is heard then, and the music goes on unbroken.
    platform::advanceVirtualTime(400'000'000);
    const uint64_t now = platform::monotonicNanoseconds();
    expected = int16_t((now - origin) * 8000 / 1'000'000'000ull);
    EXPECT_EQ(mixHeardIn(0, true), expected);
    for (uint64_t queued = 10'000'000; queued <= 300'000'000; queued += 10'000'000) {
        expected += 80;
        ASSERT_EQ(mixHeardIn(queued), expected) << "with " << queued << " ns queued";
    }
}

// A resampler takes a large piece of its stream at once and gives it out a buffer at a
// time: the stream is where the clock says, behind what was taken from it by as much as
// the resampler holds ready. Were that held part not counted, every buffer would find
// the stream far ahead of the clock and move it back, starting the conversion afresh
// there: at 3 kHz into 8 kHz, 37.5 stream frames a buffer, each new start shifts it.
TEST_F(SoundCoreTest, WhatAResamplerHoldsReadyDoesNotMoveItsStreamOnAnOutputThatSaysWhenItIsHeard) {
    output.format = {8000, 100, true};  // 12.5 ms buffers
    output.format.saysWhenHeard = true;
    ASSERT_TRUE(sound::initWithOutput(output, 1, 8000));
    const sound::StreamId id = rampStream(3000, 6000, true);
    ASSERT_TRUE(sound::start());
    ASSERT_TRUE(sound::play(id));
    // The stream in one conversion, unbroken.
    sound::LinearResampler whole(3000, 8000);
    const std::vector<int16_t> stream = ramp(0, 6000);
    ASSERT_TRUE(whole.put(stream.data(), 6000));
    std::vector<int16_t> expected(2 * 100);
    for (int buffer = 0; buffer < 100; ++buffer) {
        ASSERT_EQ(whole.get(expected.data(), 100), 100u);
        ASSERT_EQ(output.mixNext(100, BufferTime{100'000'000, false}), expected) << "buffer " << buffer;
        platform::advanceVirtualTime(12'500'000);
    }
}

TEST_F(SoundCoreTest, AnOutputThatDoesNotOpenLeavesSilentPlaybackOnThePlatformClock) {
    output.opens = false;
    ASSERT_TRUE(sound::initWithOutput(output, 1, 44100));
    const sound::StreamId id = rampStream(22050, 2000, true);
    ASSERT_TRUE(sound::start());
    EXPECT_FALSE(output.running);
    const uint64_t playedAt = platform::monotonicNanoseconds();
    ASSERT_TRUE(sound::play(id));
    for (const uint64_t position : {0ull, 63ull, 1000ull, 1999ull, 2000ull}) {
        SCOPED_TRACE(position);
        // The first nanosecond at which `position` frames have passed at 22.05 kHz, and
        // the one before.
        const uint64_t at = timeOf(playedAt, position, 22050);
        platform::setVirtualTime(at);
        EXPECT_EQ(sound::level(id), position < 2000 ? rampReading(position) : 0u);
        if (position < 63) continue;
        platform::setVirtualTime(at - 1);
        EXPECT_EQ(sound::level(id), rampReading(position - 1));
    }
    EXPECT_TRUE(sound::release());
    EXPECT_FALSE(output.closed) << "the output that did not open is not closed";
}

// The mixing thread fills buffers all the while streams are played, freed and the core
// released: the core keeps it off every stream it changes or frees (the sanitizer passes
// report a race or a stream read after it was freed), and a buffer asked for after the
// release is silence.
TEST_F(SoundCoreTest, TheMixingThreadFillsWhileStreamsComeAndGo) {
    ASSERT_TRUE(sound::initWithOutput(output, 1, 44100));
    ASSERT_TRUE(sound::start());
    std::atomic<bool> stopping{false};
    std::atomic<int> filled{0};
    std::thread mixing([&] {
        std::vector<int16_t> out(2 * 256);
        while (!stopping.load()) {
            output.feed.fill(out.data(), 256, BufferTime{});
            filled.fetch_add(1);
        }
    });
    while (filled.load() == 0) std::this_thread::yield();
    // No ASSERT while the thread runs: it must be joined whatever fails.
    sound::StreamId kept = 0;  // one stream left playing at a time
    for (int i = 0; i < 200 && !HasFailure(); ++i) {
        const sound::StreamId id = rampStream(i % 2 ? 22050 : 44100, 2000, true);
        EXPECT_TRUE(sound::play(id));
        if (i % 3 == 0) {
            EXPECT_TRUE(sound::play(id)) << "played again";
        }
        if (i % 5 != 0) {
            EXPECT_TRUE(sound::freeStream(id));
            continue;
        }
        if (kept) {
            EXPECT_TRUE(sound::freeStream(kept));
        }
        kept = id;
    }
    const int before = filled.load();
    while (filled.load() < before + 2) std::this_thread::yield();
    EXPECT_TRUE(sound::release()) << "with streams still playing";
    stopping = true;
    mixing.join();
    EXPECT_EQ(output.mixNext(64), silence(64)) << "a late buffer after the release";
}

// --- Opening the device while the music already plays ----------------------------------

std::vector<bool> settledWith;
void recordSettled(bool opened) { settledWith.push_back(opened); }

TEST_F(SoundCoreTest, StreamsPlayOnThePlatformClockUntilTheDeviceIsOpenThenGoOnWhereTheyAre) {
    settledWith.clear();
    output.holdOpening();
    ASSERT_TRUE(sound::initOpeningLater(output, 1, 44100));
    sound::whenOutputSettled(recordSettled);
    EXPECT_TRUE(sound::playsSilently()) << "nothing is heard while the device opens";
    const sound::StreamId first = rampStream(44100, 20000, true);
    ASSERT_TRUE(sound::start());
    const uint64_t playedAt = platform::monotonicNanoseconds();
    ASSERT_TRUE(sound::play(first));
    platform::setVirtualTime(timeOf(playedAt, 5000, 44100));
    EXPECT_EQ(sound::level(first), rampReading(5000)) << "playing silently on the platform clock";
    EXPECT_TRUE(settledWith.empty());

    output.finishOpening();
    sound::waitForOpening();
    EXPECT_EQ(settledWith, std::vector<bool>{true});
    EXPECT_TRUE(output.running) << "started before it opened, so running once it is";
    // Until the device mixes its first buffer nothing of the stream is heard on it; a
    // stream played now joins the others there.
    EXPECT_TRUE(sound::playsSilently());
    const sound::StreamId second = rampStream(44100, 20000, true);
    const uint64_t secondPlayedAt = platform::monotonicNanoseconds();
    ASSERT_TRUE(sound::play(second));
    platform::setVirtualTime(timeOf(playedAt, 6000, 44100));
    const uint64_t secondAt = (platform::monotonicNanoseconds() - secondPlayedAt) * 44100 / 1'000'000'000ull;
    EXPECT_EQ(sound::level(first), rampReading(6000));
    EXPECT_EQ(sound::level(second), rampReading(secondAt));

    // The first buffer is heard a buffer from now: it takes the first stream over where
    // the clock will be then, and starts the second one, played since, from its frame 0.
    const uint64_t heardAt = platform::monotonicNanoseconds() + output.duration(256);
    const uint64_t firstAt = (heardAt - playedAt) * 44100 / 1'000'000'000ull;
    std::vector<int16_t> both = ramp(uint32_t(firstAt), 256);
    const std::vector<int16_t> fromSecond = ramp(0, 256);
    for (size_t i = 0; i < both.size(); ++i) both[i] = int16_t(both[i] + fromSecond[i]);
    EXPECT_EQ(output.mixNext(256), both);
    EXPECT_FALSE(sound::playsSilently());
    // Both go on with the clock.
    platform::setVirtualTime(timeOf(playedAt, 9000, 44100));
    EXPECT_EQ(sound::level(first), rampReading(9000));
    platform::setVirtualTime(timeOf(heardAt, 1000, 44100));
    EXPECT_EQ(sound::level(second), rampReading(1000));
    sound::whenOutputSettled(recordSettled);
    EXPECT_EQ(settledWith, (std::vector<bool>{true, true})) << "once settled, answered at once";
}

TEST_F(SoundCoreTest, AStreamAtAnotherRateIsConvertedOnceTheDeviceOpens) {
    output.holdOpening();
    ASSERT_TRUE(sound::initOpeningLater(output, 1, 44100));
    const sound::StreamId id = rampStream(22050, 3000, true);
    ASSERT_TRUE(sound::start());
    const uint64_t playedAt = platform::monotonicNanoseconds();
    ASSERT_TRUE(sound::play(id));
    output.finishOpening();
    sound::waitForOpening();
    platform::setVirtualTime(timeOf(playedAt, 1000, 22050) - output.duration(256));
    const uint64_t at = (platform::monotonicNanoseconds() + output.duration(256) - playedAt) * 22050 / 1'000'000'000ull;
    std::vector<int16_t> doubled;
    for (uint32_t f = uint32_t(at); f < at + 128; ++f) doubled = joined(doubled, joined(ramp(f, 1), ramp(f, 1)));
    EXPECT_EQ(output.mixNext(256), doubled);
    platform::setVirtualTime(timeOf(playedAt, 1100, 22050));
    EXPECT_EQ(sound::level(id), rampReading(1100));
}

// Whoever waits for the opening finds the settled call made: it is made before they wake.
std::atomic<bool> waiterReturned{false};
std::atomic<bool> waiterReturnedDuringTheCall{false};
std::mutex waiterMutex;
std::condition_variable waiterSignal;
void slowSettled(bool opened) {
    // Gives a waiter woken too early every chance to return while this call runs.
    std::unique_lock<std::mutex> lock(waiterMutex);
    waiterSignal.wait_for(lock, std::chrono::milliseconds(200), [] { return waiterReturned.load(); });
    waiterReturnedDuringTheCall = waiterReturned.load();
    settledWith.push_back(opened);
}

TEST_F(SoundCoreTest, ADeviceThatDoesNotOpenLeavesTheMusicOnThePlatformClock) {
    settledWith.clear();
    waiterReturned = false;
    waiterReturnedDuringTheCall = false;
    output.holdOpening();
    output.opens = false;
    ASSERT_TRUE(sound::initOpeningLater(output, 1, 44100));
    sound::whenOutputSettled(slowSettled);
    const sound::StreamId id = rampStream(44100, 20000, true);
    ASSERT_TRUE(sound::start());
    const uint64_t playedAt = platform::monotonicNanoseconds();
    ASSERT_TRUE(sound::play(id));
    std::vector<bool> seenByWaiter;
    std::thread waiter([&] {
        sound::waitForOpening();
        seenByWaiter = settledWith;
        {
            std::lock_guard<std::mutex> lock(waiterMutex);
            waiterReturned = true;
        }
        waiterSignal.notify_all();
    });
    output.finishOpening();
    waiter.join();
    EXPECT_FALSE(waiterReturnedDuringTheCall);
    EXPECT_EQ(seenByWaiter, std::vector<bool>{false});
    EXPECT_TRUE(sound::playsSilently());
    EXPECT_FALSE(output.running);
    for (const uint64_t position : {0ull, 63ull, 12345ull}) {
        platform::setVirtualTime(timeOf(playedAt, position, 44100));
        EXPECT_EQ(sound::level(id), rampReading(position)) << position;
    }
    EXPECT_TRUE(sound::release());
    EXPECT_FALSE(output.closed) << "the output that did not open is not closed";
}

TEST_F(SoundCoreTest, ReleaseDoesNotWaitForADeviceThatDoesNotAnswer) {
    // A sound server that has stopped answering: open() does not return until the test
    // lets it. release() gives it up, and the opening thread closes the device if it
    // ever opens.
    output.holdOpening();
    ASSERT_TRUE(sound::initOpeningLater(output, 1, 44100));
    const sound::StreamId id = rampStream(44100, 2000, true);
    ASSERT_TRUE(sound::play(id));
    sound::waitForOpening();  // returns all the same, after its limit
    EXPECT_TRUE(sound::release());
    EXPECT_EQ(sound::level(id), 0u);
    EXPECT_FALSE(sound::release()) << "nothing left to release";
    output.finishOpening();
    EXPECT_TRUE(output.waitUntilClosed()) << "opened after all, and closed again";
}

// --- A device lost, or opened late, while the music plays ----------------------------

// The changes the core reports after the settled call, as they come, on the opening thread.
struct Changes {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> seen;

    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.size() >= count; });
    }
    std::vector<bool> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};
Changes changes;
void recordChange(bool opened) {
    {
        std::lock_guard<std::mutex> lock(changes.mutex);
        changes.seen.push_back(opened);
    }
    changes.changed.notify_all();
}

// Whether `call` returns within a minute on a thread of its own (it is joined either way,
// once the test has let whatever it waits on go).
class Returns {
public:
    template <typename Call>
    explicit Returns(Call call) : thread_([this, call] {
          call();
          std::lock_guard<std::mutex> lock(mutex_);
          done_ = true;
          changed_.notify_all();
      }) {}
    ~Returns() { thread_.join(); }
    bool inTime() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

TEST_F(SoundCoreTest, ALostDevicePlaysSilentlyOnTheClockAndIsHeardAgainWhereTheClockHasGotTo) {
    changes.seen.clear();
    ASSERT_TRUE(sound::initOpeningLater(output, 1, 44100));
    sound::whenOutputChanges(recordChange);
    sound::waitForOpening();
    const sound::StreamId id = rampStream(44100, 30000, true);
    ASSERT_TRUE(sound::start());
    const uint64_t playedAt = platform::monotonicNanoseconds();
    ASSERT_TRUE(sound::play(id));
    const uint64_t origin = playedAt + output.duration(256);
    EXPECT_EQ(output.mixNext(256), ramp(0, 256));
    EXPECT_FALSE(sound::playsSilently());

    // The server goes away. The next opening is held up until the test lets it finish.
    output.holdOpening();
    output.feed.lost();
    ASSERT_TRUE(output.waitUntilClosed()) << "the lost device is closed";
    ASSERT_TRUE(changes.waitFor(1));
    EXPECT_EQ(changes.all(), std::vector<bool>{false});
    EXPECT_TRUE(sound::playsSilently());
    EXPECT_EQ(output.mixNext(64), silence(64)) << "nothing is mixed for a device given up";
    ASSERT_TRUE(output.waitForTries(2)) << "it is opened again";
    // While it opens, the show's thread goes on: nothing it calls waits for the device.
    {
        Returns update([] {
            sound::update();
            sound::level(0);
        });
        EXPECT_TRUE(update.inTime()) << "update() waited for the device to open";
        // The level reads the clock all the while.
        for (const uint64_t position : {1000ull, 5000ull, 12345ull}) {
            platform::setVirtualTime(timeOf(origin, position, 44100));
            EXPECT_EQ(sound::level(id), rampReading(position)) << position;
        }
        output.finishOpening();
    }
    ASSERT_TRUE(changes.waitFor(2));
    EXPECT_EQ(changes.all(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(output.running) << "running again, as it was when it was lost";

    // Its first buffer takes the stream over where the clock will be when it is heard.
    platform::setVirtualTime(timeOf(origin, 20000, 44100));
    const uint64_t heardAt = platform::monotonicNanoseconds() + output.duration(256);
    const uint64_t at = (heardAt - origin) * 44100 / 1'000'000'000ull;
    EXPECT_EQ(output.mixNext(256), ramp(uint32_t(at), 256));
    EXPECT_FALSE(sound::playsSilently());
    platform::setVirtualTime(timeOf(origin, 25000, 44100));
    EXPECT_EQ(sound::level(id), rampReading(25000));
}

TEST_F(SoundCoreTest, ADeviceThatDidNotOpenIsTriedAgainAndHeardFromWhereTheClockHasGotTo) {
    changes.seen.clear();
    settledWith.clear();
    output.opens = false;
    ASSERT_TRUE(sound::initOpeningLater(output, 1, 44100));
    sound::whenOutputSettled(recordSettled);
    sound::whenOutputChanges(recordChange);
    sound::waitForOpening();
    EXPECT_EQ(settledWith, std::vector<bool>{false});
    const sound::StreamId id = rampStream(22050, 30000, true);
    ASSERT_TRUE(sound::start());
    const uint64_t playedAt = platform::monotonicNanoseconds();
    ASSERT_TRUE(sound::play(id));
    ASSERT_TRUE(output.waitForTries(3)) << "tried again, and again";
    EXPECT_TRUE(changes.all().empty()) << "a try that fails changes nothing";

    // A server appears.
    output.setOpens(true);
    ASSERT_TRUE(changes.waitFor(1));
    EXPECT_EQ(changes.all(), std::vector<bool>{true});
    EXPECT_EQ(settledWith, std::vector<bool>{false}) << "the settled call is the first try's alone";
    platform::setVirtualTime(timeOf(playedAt, 10000, 22050));
    const uint64_t heardAt = platform::monotonicNanoseconds() + output.duration(256);
    const uint64_t at = (heardAt - playedAt) * 22050 / 1'000'000'000ull;
    std::vector<int16_t> doubled;
    for (uint32_t f = uint32_t(at); f < at + 128; ++f) doubled = joined(doubled, joined(ramp(f, 1), ramp(f, 1)));
    EXPECT_EQ(output.mixNext(256), doubled);
    EXPECT_FALSE(sound::playsSilently());
}

// The peak of both channels over the window that ends at the last block boundary at or
// before `position`, cut at frame 0, in reading units.
uint32_t bruteReading(const std::vector<int16_t>& samples, uint64_t position, uint32_t block, uint32_t window) {
    const uint64_t end = position / block * block;
    if (end == 0) return 0;
    int peak = 0;
    for (uint64_t i = 2 * (end > window ? end - window : 0); i < 2 * end; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    return uint32_t(peak) * 400u;
}

TEST_F(SoundCoreTest, APlayerOutputPlaysEachStreamFromItsFileAndSaysWhenItIsHeard) {
    ASSERT_TRUE(sound::initWithOutput(player, 1, 44100));
    EXPECT_FALSE(sound::playsSilently()) << "an open player output is heard";
    const std::string file = std::string(VELORIN_SOURCE_DIR) + "/tests/data/audio/cbr44_stereo.mp3";
    const sound::StreamId fromFile = sound::createStreamFromFile(file.c_str());
    ASSERT_NE(fromFile, 0u);
    ASSERT_TRUE(sound::start());
    ASSERT_TRUE(sound::play(fromFile));
    ASSERT_EQ(player.sources, std::vector<std::string>{file});

    // Its frame 0 is heard when the output says, and the level follows from there; a
    // stream the output cannot play is silent on the clock from play() on.
    for (const bool plays : {true, false}) {
        SCOPED_TRACE(plays);
        player.plays = plays;
        const sound::StreamId id = rampStream(44100, 5000, true);
        const uint64_t origin = platform::monotonicNanoseconds() + (plays ? player.latency : 0);
        ASSERT_TRUE(sound::play(id));
        EXPECT_EQ(player.sources.back(), "") << "a fed stream has no file";
        if (plays) {
            platform::setVirtualTime(origin - 1'000'000);
            EXPECT_EQ(sound::level(id), 0u) << "not heard yet";
        }
        for (const uint64_t position : {63ull, 600ull}) {
            platform::setVirtualTime(timeOf(origin, position, 44100));
            EXPECT_EQ(sound::level(id), rampReading(position)) << position;
        }
        ASSERT_TRUE(sound::freeStream(id));
        EXPECT_EQ(player.ended.back(), id);
    }

    EXPECT_TRUE(sound::update());
    EXPECT_EQ(player.keptInStep, 1) << "update() keeps the player's streams in step";
    ASSERT_TRUE(sound::stop());
    EXPECT_FALSE(player.running);
}

TEST(LevelTable, EveryPositionReadsThePeakOfTheWindowBeforeIt) {
    for (const uint32_t rate : {8000u, 11025u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        sound::LevelTable table(rate);
        const uint32_t block = table.blockFrames();
        EXPECT_EQ(table.windowFrames(), rate / 50);
        EXPECT_GE(block, 40u);
        EXPECT_LE(block, 64u);

        // Quiet noise with loud bursts, fed in pieces that end anywhere in a block.
        const uint32_t frames = 6 * rate / 50 + 17;
        std::vector<int16_t> samples;
        uint32_t seed = rate;
        for (uint32_t f = 0; f < frames; ++f) {
            seed = seed * 1664525u + 1013904223u;
            const int16_t quiet = int16_t(int(seed >> 24) - 128);
            const bool burst = f % 301 == 0;
            samples.insert(samples.end(), {burst ? int16_t(-32768) : quiet, int16_t(burst ? 0 : quiet / 2 + f % 7)});
        }
        for (size_t at = 0, piece = 1; at < frames; at += piece, piece = piece * 3 + 1) {
            piece = std::min<size_t>(piece, frames - at);
            ASSERT_TRUE(table.add(samples.data() + 2 * at, piece));
        }
        // Past the last whole block the table has nothing yet: the decoder has not got there.
        int full = 0;
        for (uint64_t p = 0; p <= frames + 2 * block; ++p) {
            const bool reached = p / block <= frames / block;
            const uint32_t expected = reached ? bruteReading(samples, p, block, rate / 50) : 0;
            ASSERT_EQ(table.reading(p), expected) << "position " << p;
            full += expected == kFullScaleReading;
        }
        EXPECT_GT(full, 0);
    }
}

TEST(LevelTable, APeakCountsFromTheBlockAfterItForTwentyMilliseconds) {
    // 44.1 kHz: blocks of 63 frames, a window of 882 frames (14 blocks).
    sound::LevelTable table(44100);
    ASSERT_EQ(table.blockFrames(), 63u);
    std::vector<int16_t> samples(2 * 3000, 0);
    samples[2 * 62 + 1] = 32767;     // right, last frame of block 0
    samples[2 * 1000] = -32768;      // left, inside block 15
    ASSERT_TRUE(table.add(samples.data(), 3000));
    const struct {
        uint64_t position;
        uint32_t reading;
    } cases[] = {
        {62, 0},                            // block 0: no window behind it
        {63, 32767u * 400u},               // the window of block 0 holds frame 62
        {944, 32767u * 400u},              // still the window [0, 882)
        {945, 0},                           // [63, 945) no longer holds frame 62
        {1007, 0},                          // [63, 945) again: frame 1000 is not behind yet
        {1008, kFullScaleReading},          // [126, 1008)
        {1889, kFullScaleReading},          // [945, 1827)
        {1890, 0},                          // [1008, 1890)
    };
    for (const auto& c : cases) EXPECT_EQ(table.reading(c.position), c.reading) << c.position;
}

TEST(SampleRing, FramesAreReadUntilTheWriterHasGoneRoundOverThem) {
    sound::SampleRing ring;
    const uint64_t size = sound::SampleRing::kFrames;
    std::vector<int16_t> chunk(2 * 4096);
    for (uint64_t at = 0; at < size + 8192; at += 4096) {
        for (uint64_t f = 0; f < 4096; ++f) {
            chunk[2 * f] = int16_t(at + f);
            chunk[2 * f + 1] = int16_t(~(at + f));
        }
        ring.write(chunk.data(), 4096);
    }
    EXPECT_EQ(ring.written(), size + 8192);
    const struct {
        uint64_t from;
        size_t count, expected;
        bool overwritten;
    } cases[] = {
        {0, 16, 0, true},                  // gone round over it
        {8191, 16, 0, true},               // the writer has passed it
        {8192, 16, 16, false},             // the oldest frame still held
        {size + 8000, 500, 192, false},    // up to what is written
        {size + 8192, 16, 0, false},       // not written yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        std::vector<int16_t> out(2 * c.count, 0x5555);
        bool overwritten = false;
        EXPECT_EQ(ring.read(c.from, out.data(), c.count, overwritten), c.expected);
        EXPECT_EQ(overwritten, c.overwritten);
        for (size_t f = 0; f < c.expected; ++f) {
            EXPECT_EQ(out[2 * f], int16_t(c.from + f));
            EXPECT_EQ(out[2 * f + 1], int16_t(~(c.from + f)));
        }
    }
}

}  // namespace
