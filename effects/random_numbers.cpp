#include "effects/random_numbers.h"

namespace {
uint32_t randomState = 1;  // as before any seed: the C standard's rand() starts from seed 1
}  // namespace

void seedRandom(uint32_t seed) { randomState = seed; }

int32_t nextRandom() {
    // Unsigned arithmetic wraps modulo 2^32, as the C standard's example relies on.
    randomState = randomState * 1103515245u + 12345u;
    return int32_t((randomState / 65536u) % 32768u);
}
