#include "effects/particles.h"

#include "assets/textures.h"
#include "effects/random_numbers.h"

#include "platform/gl.h"
#include <cmath>

ParticleFountain fountain;

namespace {

// The angle is a whole number taken as radians, not degrees: 360 of them scatter the
// directions irregularly round the circle, which is the look the fountain was tuned on.
void aim(Particle& p, int angle, float speed) {
    p.vx = std::sin(float(angle)) * speed;
    p.vy = std::cos(float(angle)) * speed;
}

}  // namespace

void seedParticles() {
    for (Particle& p : fountain.particles) {
        // One random number per quantity, always in this order, so a given seed replays the
        // same burst.
        const int r1 = nextRandom();
        const int r2 = nextRandom();
        const int r3 = nextRandom();
        const int r4 = nextRandom();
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
    glRotatef(fountain.spinAngle, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, 0.0f, -8.0f);
    glBindTexture(GL_TEXTURE_2D, textureSlots[slot]);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);

    for (Particle& p : fountain.particles) {
        const float x = p.x;
        const float y = p.y;
        const float z = p.z;
        // The level is read three times so the tint follows the music within the frame;
        // separate statements fix the order of the readings: red, green, blue.
        const float red = float(level() + 24) / 512;
        const float green = float(level() + 49) / 512;
        const float blue = float(level() + 120) / 512;
        glColor4f(red, green, blue, p.life);
        // Drawn whatever its life: a particle is reborn before it would fade out.
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(x + 0.2f, y + 0.2f, z);
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(x - 0.2f, y + 0.2f, z);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(x + 0.2f, y - 0.2f, z);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(x - 0.2f, y - 0.2f, z);
        glEnd();

        p.x += p.vx / 125;
        p.y += p.vy / 125;
        p.z += p.vz / 125;
        p.vx *= 0.975f;
        p.vy *= 0.975f;
        p.vz *= 0.975f;
        p.life -= p.fade;

        if (p.life < 0.6f) {
            const int r1 = nextRandom();
            const int r2 = nextRandom();
            const int r3 = nextRandom();
            const int r4 = nextRandom();
            p.life = 1.0f;
            p.fade = float(r1 % 100) / 7500 + 0.0075f;
            // Reborn on the ellipse at this call's phase; the phase jumps a radian per
            // call, so consecutive births land far apart.
            p.x = 3.0f * std::cos(fountain.emitterPhase);
            p.y = 2.5f * std::sin(fountain.emitterPhase);
            p.z = 0.0f;
            const int speed = (r2 % 9) + 1;
            aim(p, r3 % 360, float(speed));
            p.vz = float((r4 % 10) - 5) / 5;
        }
    }
    fountain.spinAngle += 1.0f;
    fountain.emitterPhase += 1.0f;
}
