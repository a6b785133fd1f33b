#include "effects/particles.h"

#include "assets/textures.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>

Particle particles[particleCount];
float spinAngle = 0.0f;
float emitterPhase = 0.0f;

namespace {

// The angle is a whole number taken as radians, not degrees: 360 of them scatter the
// directions irregularly round the circle, which is the look the fountain was tuned on.
void aim(Particle& p, int angle, float speed) {
    p.vx = std::sin(float(angle)) * speed;
    p.vy = std::cos(float(angle)) * speed;
}

// The whole fountain goes to GL as one triangle strip. Each particle is its own strip of
// four corners; between two particles the last corner of the one and the first of the
// next are repeated, which adds four triangles of no area (nothing is drawn for them)
// and keeps every particle's two triangles, their order and their corners' order exactly
// as a strip of its own gives them. One draw instead of 400 spares GL its work per
// primitive, which was most of the main thread's time in a frame.
struct StripVertex {
    float s, t;
    float red, green, blue, alpha;
    float x, y, z;
};
constexpr int cornersPerParticle = 4;
constexpr int stripLength = particleCount * (cornersPerParticle + 2) - 2;
StripVertex strip[stripLength];

}  // namespace

void seedParticles() {
    for (Particle& p : particles) {
        // One rand() per quantity, always in this order, so a given seed replays the
        // same burst.
        const int r1 = std::rand();
        const int r2 = std::rand();
        const int r3 = std::rand();
        const int r4 = std::rand();
        p.life = 1.0f;
        p.fade = float(r1 % 100) / 1000 + 0.05f;
        const int speed = r2 % 25;
        p.x = 0.0f;
        p.y = 0.0f;
        p.z = 0.0f;
        aim(p, r3 % 360, float(speed));
        // Whole-number division: the first burst is flat in z, whatever r4 is.
        p.vz = float(((r4 % 10) - 5) / 10 * speed);
    }
}

// Leaves the model-view at the fountain's frame (turned spinAngle degrees about z, 8
// back), its sprite bound, blending on, depth test off, texturing on, and the colour of
// the last particle (alpha its life as drawn). The blend function is the caller's.
void drawParticles(int32_t slot, LevelSource level) {
    glLoadIdentity();
    glRotatef(spinAngle, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, 0.0f, -8.0f);
    glBindTexture(GL_TEXTURE_2D, textureSlots[slot]);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);

    StripVertex* v = strip;
    float red = 0, green = 0, blue = 0, alpha = 0;
    for (Particle& p : particles) {
        const float x = p.x;
        const float y = p.y;
        const float z = p.z;
        // The level is read three times so the tint follows the music within the frame;
        // separate statements fix the order of the readings: red, green, blue.
        red = float(level() + 24) / 512;
        green = float(level() + 49) / 512;
        blue = float(level() + 120) / 512;
        alpha = p.life;
        // Drawn whatever its life: a particle is reborn before it would fade out.
        const StripVertex corners[cornersPerParticle] = {
            {1.0f, 1.0f, red, green, blue, alpha, x + 0.2f, y + 0.2f, z},
            {0.0f, 1.0f, red, green, blue, alpha, x - 0.2f, y + 0.2f, z},
            {1.0f, 0.0f, red, green, blue, alpha, x + 0.2f, y - 0.2f, z},
            {0.0f, 0.0f, red, green, blue, alpha, x - 0.2f, y - 0.2f, z},
        };
        if (v != strip) *v++ = corners[0];  // joins the previous particle's last corner
        for (const StripVertex& c : corners) *v++ = c;
        if (v != strip + stripLength) *v++ = corners[cornersPerParticle - 1];

        p.x += p.vx / 125;
        p.y += p.vy / 125;
        p.z += p.vz / 125;
        p.vx *= 0.975f;
        p.vy *= 0.975f;
        p.vz *= 0.975f;
        p.life -= p.fade;

        if (p.life < 0.6f) {
            const int r1 = std::rand();
            const int r2 = std::rand();
            const int r3 = std::rand();
            const int r4 = std::rand();
            p.life = 1.0f;
            p.fade = float(r1 % 100) / 7500 + 0.0075f;
            // Reborn on the ellipse at this call's phase; the phase jumps a radian per
            // call, so consecutive births land far apart.
            p.x = 3.0f * std::cos(emitterPhase);
            p.y = 2.5f * std::sin(emitterPhase);
            p.z = 0.0f;
            const int speed = (r2 % 9) + 1;
            aim(p, r3 % 360, float(speed));
            p.vz = float((r4 % 10) - 5) / 5;
        }
    }
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(StripVertex), &strip[0].s);
    glColorPointer(4, GL_FLOAT, sizeof(StripVertex), &strip[0].red);
    glVertexPointer(3, GL_FLOAT, sizeof(StripVertex), &strip[0].x);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, stripLength);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // Arrays leave the current colour and texture coordinate undefined; the last
    // particle's are the ones to keep, as if each corner had been sent on its own.
    glColor4f(red, green, blue, alpha);
    glTexCoord2f(0.0f, 0.0f);
    spinAngle += 1.0f;
    emitterPhase += 1.0f;
}
