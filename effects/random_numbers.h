// effects/random_numbers.h: the program's own pseudo-random numbers, for the particles.
//
// Values 0 to 32767, from the sequence of the portable rand() that the C standard gives
// as its example (next = next * 1103515245 + 12345, value (next / 65536) mod 32768).
// The C libraries' own rand() differ from build to build (glibc's runs to 2^31 - 1,
// Emscripten's too, Windows' to 32767 by another sequence): this one is the same on
// every build, so that one seed draws the same fountain in the show, the capture, the
// page and the Windows build. One sequence for the whole program, on the drawing thread.
#pragma once
#include <cstdint>

inline constexpr int32_t randomMax = 32767;

void seedRandom(uint32_t seed);  // at start-up: the time of day, or the seed asked for
int32_t nextRandom();            // the next value, 0 to randomMax
