// The three clocks of the frame script, on the virtual clock.
#include "platform/clock.h"
#include "timing/frame_timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Drives the frame timer, the scene clock and the rate gate through virtual time, so that each
// expected value follows exactly from the nanoseconds set. The fixture swaps the clock in and out,
// but the tests share the global frameClocks, which it does not reset. Each test therefore first
// starts the clock it reads or zeroes or presets lastOpenTime, then moves time and checks the
// result.
constexpr uint64_t ms = 1000000ull;
constexpr uint64_t second = 1000 * ms;

class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualClock(true);
        platform::setVirtualTime(0);
    }
    void TearDown() override { platform::useVirtualClock(false); }
};

}  // namespace

TEST_F(VirtualClock, SpeedFactorMeasuresTheLastFrameInSixtieths) {
    struct Case {
        const char* what;
        int64_t frameNanoseconds;
        float expected;
    };
    const Case cases[] = {
        {"no time at all gives 1, not 0", 0, 1.0f},
        {"a 60 Hz frame", int64_t(second / 60), 1.0f},
        {"a 30 Hz frame", int64_t(second / 30), 2.0f},
        {"a 120 Hz frame", int64_t(second / 120), 0.5f},
        {"a 50 ms frame", int64_t(50 * ms), 3.0f},
        {"a counter that went back gives 1", -int64_t(5 * ms), 1.0f},
    };
    for (const Case& c : cases) {
        platform::setVirtualTime(10 * second);
        frameClocks.frameTimer.start(60.0f);
        // The sum is signed so that the -5 ms case can step back; the 10 s base keeps it positive,
        // at 9.995 s.
        platform::setVirtualTime(uint64_t(int64_t(10 * second) + c.frameNanoseconds));
        frameClocks.frameTimer.update();
        EXPECT_NEAR(frameClocks.frameTimer.speedFactor, c.expected, 1e-5f) << c.what;
        EXPECT_EQ(speedFactor(), frameClocks.frameTimer.speedFactor);
    }
}

TEST_F(VirtualClock, EachUpdateMeasuresFromThePreviousOne) {
    platform::setVirtualTime(second);
    frameClocks.frameTimer.start(60.0f);
    platform::advanceVirtualTime(50 * ms);
    frameClocks.frameTimer.update();
    EXPECT_NEAR(speedFactor(), 3.0f, 1e-5f);
    // 25 ms is 1.5 sixtieths; measured from start() instead, the 75 ms would give 4.5.
    platform::advanceVirtualTime(25 * ms);
    frameClocks.frameTimer.update();
    EXPECT_NEAR(speedFactor(), 1.5f, 1e-5f);
    EXPECT_NEAR(frameClocks.frameTimer.framesPerSecond, 40.0f, 1e-3f);
}

TEST_F(VirtualClock, SceneSecondsCountWholeSecondsAcrossTheTickWrap) {
    struct Case {
        uint64_t startMs, nowMs;
        uint32_t expected;
    };
    // Milliseconds held in 32 bits return to 0 here. From wrap - 500 to wrap + 1500 is 2000 ms,
    // hence 2 seconds, though the wrapped count went down.
    const uint64_t wrap = 1ull << 32;
    const Case cases[] = {
        {5000, 5000, 0},  {5000, 5999, 0},  {5000, 6000, 1},  {5000, 6999, 1},
        {5000, 85000, 80}, {wrap - 500, wrap + 1500, 2}, {wrap - 1, wrap, 0},
    };
    for (const Case& c : cases) {
        platform::setVirtualTime(c.startMs * ms);
        startSceneClock();
        platform::setVirtualTime(c.nowMs * ms);
        EXPECT_EQ(sceneSeconds(), c.expected) << "start " << c.startMs << " now " << c.nowMs;
    }
}

TEST_F(VirtualClock, RateGateOpensEvery34MillisecondsShortlyAfterStart) {
    frameClocks.lastOpenTime = 0.0f;
    int opens = 0;
    uint64_t lastOpenMs = 0;
    for (uint64_t t = 100; t < 10100; ++t) {
        platform::setVirtualTime(t * ms);
        if (rateGate(30)) {
            if (opens > 0) {
                // A thirtieth of a second is 33.3 ms, so with 1 ms steps the gate first opens at
                // 34. The first opening has no predecessor to measure from.
                EXPECT_EQ(t - lastOpenMs, 34u) << "at " << t << " ms";
            }
            lastOpenMs = t;
            ++opens;
        }
    }
    EXPECT_GE(opens, 290);
    EXPECT_LE(opens, 300) << "about 29 a second";
}

TEST_F(VirtualClock, RateGateCoarsensWithUptime) {
    struct Case {
        double uptimeSeconds;
        // The gate's time is a float in seconds, so an interval is the first whole number of float
        // steps past 1/30 s. At 2^16 s, 4/128 = 0.03125 is too short and 5/128 = 0.0391 is enough.
        double expectedInterval;  // seconds between openings
    };
    const Case cases[] = {
        {65536.0, 5.0 / 128.0},    // 2^16 s: resolution 1/128 s
        {131072.0, 3.0 / 64.0},    // 2^17 s
        {262144.0, 1.0 / 16.0},    // 2^18 s
        {1048576.0, 1.0 / 8.0},    // 2^20 s
        {2097152.0, 1.0 / 4.0},    // 2^21 s
    };
    for (const Case& c : cases) {
        frameClocks.lastOpenTime = 0.0f;
        uint64_t start = uint64_t(c.uptimeSeconds * 1000.0) + 1000;
        // Negative means no opening seen yet; the first one would otherwise be measured from a
        // made-up time.
        float previous = -1.0f;
        int intervals = 0;
        for (uint64_t t = start; t < start + 5000; ++t) {
            platform::setVirtualTime(t * ms);
            if (!rateGate(30)) continue;
            if (previous >= 0.0f) {
                EXPECT_DOUBLE_EQ(double(frameClocks.lastOpenTime) - double(previous), c.expectedInterval)
                    << "uptime " << c.uptimeSeconds << " s";
                ++intervals;
            }
            previous = frameClocks.lastOpenTime;
        }
        // Guards against a gate that never opens, which would skip every check above; even 1/4 s
        // intervals give nearly 20 in 5 s.
        EXPECT_GT(intervals, 10);
    }
}

TEST_F(VirtualClock, RateGateStaysShutAfterTheTickWrapsUntilTimeCatchesUp) {
    frameClocks.lastOpenTime = 4294967.0f;  // stored just before the tick count wrapped
    // The wrapped count reads 1000 ms, so the time since the last opening comes out negative and
    // the stored time must stay untouched.
    platform::setVirtualTime((1ull << 32) * ms + 1000 * ms);
    EXPECT_FALSE(rateGate(30));
    EXPECT_EQ(frameClocks.lastOpenTime, 4294967.0f);
}
