// platform/clock.h: the two clocks the program reads.
//
// Glossary
//   tick count   milliseconds since an arbitrary start, as an unsigned 32-bit value
//                that wraps to 0 after 2^32 ms (about 49.7 days).
//   counter      a monotonic high-resolution count, with its counts per second.
//   virtual clock a clock that only moves when told to. Tests and the video capture
//                switch to it so that time-dependent behaviour runs frame by frame,
//                exactly and repeatably. Every reading below follows it while it is on.
//
// Back ends: clock.cpp, the virtual clock, the same everywhere, over the system clocks of
// posix/clock_posix.cpp (CLOCK_MONOTONIC), win32/clock_win32.cpp (GetTickCount,
// QueryPerformanceCounter) or web/clock_web.cpp (performance.now()).
// None of these calls can fail.
#pragma once
#include <cstdint>

namespace platform {

uint32_t tickCount();           // read by the scene clock and the rate gate, several times a frame
int64_t highResCounter();       // read by the frame timer at every frame
int64_t highResFrequency();     // counts per second of highResCounter
uint64_t monotonicNanoseconds(); // the same clock in nanoseconds; drives silent playback

// Switches every reading above to the virtual clock (or back to the real one).
// The virtual clock starts at 0 ns when first switched on.
void useVirtualClock(bool on);
void setVirtualTime(uint64_t nanoseconds);     // tick count = nanoseconds / 1e6, wrapped to 32 bits
void advanceVirtualTime(uint64_t nanoseconds);

}  // namespace platform
