/*
 * Turns platform clock readings into a per-frame speed factor, scene seconds and a rate limit,
 * with shared state in frameClocks. start must run before update, which divides by the frequency
 * and rate stored there and measures from the previous reading.
 */
#include "timing/frame_timer.h"

#include "platform/clock.h"

FrameClocks frameClocks;

void FrameTimer::start(float rate) {
    targetRate = rate;
    lastCount = platform::highResCounter();
    counterFrequency = platform::highResFrequency();
}

void FrameTimer::update() {
    currentCount = platform::highResCounter();
    int64_t elapsed = currentCount - lastCount;
    // With a 1,000,000 Hz counter and rate 60, a unit is about 16,667 counts, so 33,333 elapsed
    // give 2.0.
    double quotient = double(elapsed) / (double(counterFrequency) / double(targetRate));
    speedFactor = float(quotient);
    framesPerSecond = float(double(targetRate) / quotient);
    if (!(speedFactor > 0.0f)) speedFactor = 1.0f;  // also catches NaN
    lastCount = currentCount;
}

float speedFactor() { return frameClocks.frameTimer.speedFactor; }

uint32_t sceneSeconds() {
    uint32_t now = platform::tickCount();
    return (now - frameClocks.sceneStartTick) / 1000u;
}

void startSceneClock() { frameClocks.sceneStartTick = platform::tickCount(); }

bool rateGate(int32_t n) {
    // Single precision on purpose: the gate's timing at long uptimes follows from it.
    float seconds = float(platform::tickCount()) * 0.001f;
    float elapsed = seconds - frameClocks.lastOpenTime;
    // An n of 0 makes the interval infinite, so the gate stays shut.
    if (1.0 / double(float(n)) < double(elapsed)) {
        frameClocks.lastOpenTime = seconds;
        return true;
    }
    return false;
}
