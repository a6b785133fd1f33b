// effects/particles.h: the particle fountain.
//
// 400 small textured squares burst from the centre, slow, fade and are reborn on an
// ellipse (half-axes 3 and 2.5) whose birth point jumps one radian per call, while the
// cloud turns one degree per call. Colours follow a level L read anew for each
// component of each particle as it is drawn: (L + 24, L + 49, L + 120) / 512. The fountain advances a fixed step per call,
// not by elapsed time. Random numbers, 0 to 32767, come from
// effects/random_numbers.h, seeded at start-up.
#pragma once
#include <cstdint>

struct Particle {
    float life;
    float fade;
    float x, y, z;
    float vx, vy, vz;  // world units per 125 calls
};

inline constexpr int particleCount = 400;

// The fountain's state, one for the process.
struct ParticleFountain {
    Particle particles[particleCount]{};
    float spinAngle = 0;     // degrees; +1 per drawParticles, never reset
    float emitterPhase = 0;  // radians; +1 per drawParticles, never reset
};
extern ParticleFountain fountain;

// The level the colours follow: 0 is silence, 512 full scale (the music's level).
using LevelSource = int32_t (*)();

void seedParticles();              // the initial burst, at every scene initialisation
// Draws all 400, then advances them, reading level three times per particle. Leaves blending on, depth test off, texturing on,
// the fountain's model-view and the last particle's colour.
void drawParticles(int32_t slot, LevelSource level);
