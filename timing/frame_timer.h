// timing/frame_timer.h: the three clocks of the frame script.
//
// Glossary
//   frame         one pass of the display loop that draws.
//   speed factor  the duration of the last frame in units of 1/60 s: 1.0 at 60 frames a
//                 second, 2.0 at 30, 0.5 at 120. Every time-based step of the script is
//                 multiplied by it, so motions keep their real-time speed at any rate.
//   scene clock   whole seconds since the scene was initialised, from the millisecond
//                 tick count; unsigned arithmetic keeps it right across the tick wrap.
//   rate gate     answers true at most n times a second (strictly more than 1/n s apart),
//                 on single-precision seconds of uptime, whose resolution coarsens as
//                 uptime grows (1/128 s past 2^16 s, and so on).
//
// All on the platform clock (platform/clock.h), so the virtual clock drives them exactly.
// Nothing here fails: a speed factor that is not positive (two readings of the same count,
// or a counter that went back) becomes 1.0.
#pragma once
#include <cstdint>

struct FrameTimer {
    float targetRate = 0;        // frames per second at which the speed factor is 1.0
    float framesPerSecond = 0;   // rate of the last frame; informational
    float speedFactor = 0;       // last frame's duration in 1/targetRate s
    int64_t counterFrequency = 0;
    int64_t currentCount = 0;
    int64_t lastCount = 0;

    void start(float rate);      // at every scene initialisation, with 60
    void update();               // first thing in every frame
};

// The three clocks' state, one for the process, all zero until started.
struct FrameClocks {
    FrameTimer frameTimer;
    uint32_t sceneStartTick = 0;  // tick count when the scene was initialised
    float lastOpenTime = 0;       // seconds of uptime when the rate gate last opened
};
extern FrameClocks frameClocks;

float speedFactor();             // the last frame's speed factor
uint32_t sceneSeconds();         // whole seconds since sceneStartTick
void startSceneClock();          // sceneStartTick <- the tick count now
bool rateGate(int32_t n);        // true at most n times a second
