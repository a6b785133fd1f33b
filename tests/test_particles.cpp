// The particle fountain in a real context: its state after seeding and drawing, what
// it sends to GL (feedback mode) and the state it leaves. No music stream is started,
// so the level reads 0 throughout.
#include "effects/particles.h"

#include "assets/textures.h"
#include "support/gl_context.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

int32_t silence() { return 0; }

// A level that counts its readings, to see when the fountain reads it.
int levelReadings = 0;
int32_t countedLevel() {
    ++levelReadings;
    return 100;
}

}  // namespace

namespace {

constexpr int spriteSlot = 2;

// Triangles sent by draw(), each as three (x, y) window positions.
struct Triangle {
    float x[3], y[3];
};
template <class Draw>
std::vector<Triangle> trianglesSent(Draw draw) {
    std::vector<float> buffer(64 * 1024);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflowed";
    std::vector<Triangle> triangles;
    for (GLint i = 0; i < used;) {
        const int token = int(buffer[size_t(i++)]);
        EXPECT_EQ(token, GL_POLYGON_TOKEN);
        if (token != GL_POLYGON_TOKEN) break;
        const int count = int(buffer[size_t(i++)]);
        EXPECT_EQ(count, 3) << "a strip triangle was clipped";
        Triangle t{};
        for (int v = 0; v < count; ++v, i += 2) {
            if (v < 3) {
                t.x[v] = buffer[size_t(i)];
                t.y[v] = buffer[size_t(i + 1)];
            }
        }
        triangles.push_back(t);
    }
    return triangles;
}

class Particles : public SharedGlSuite {
protected:
    void SetUp() override {
        SharedGlSuite::SetUp();
        if (IsSkipped()) return;
        textureSlots[spriteSlot] = 0;
        std::srand(20240601u);
        seedParticles();
    }
    // Projection in which world x, y in [-20, 20] map to the window, and the fountain's
    // -8 in z is well inside, so no triangle is clipped.
    void flatProjection() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-20, 20, -20, 20, -100, 100);
        glMatrixMode(GL_MODELVIEW);
    }
    float worldX(float windowX) const { return windowX / float(gl->width()) * 40 - 20; }
    float worldY(float windowY) const { return windowY / float(gl->height()) * 40 - 20; }
};

TEST_F(Particles, SeedingStartsEveryParticleStillAtTheCentre) {
    for (const Particle& p : particles) {
        EXPECT_EQ(p.life, 1.0f);
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_EQ(p.vz, 0.0f);
        EXPECT_GE(p.fade, 0.05f);
        EXPECT_LE(p.fade, 0.149f + 1e-6f);
        const float speed = std::hypot(p.vx, p.vy);
        EXPECT_LE(speed, 24.0f + 1e-4f);
        EXPECT_NEAR(speed, std::round(speed), 1e-4f) << "speeds are whole numbers";
    }
}

// The seed fixes the burst: four rand() draws per particle in index order, the third an
// angle taken as whole radians.
TEST_F(Particles, SeedingReplaysTheRandomSequence) {
    std::srand(77u);
    seedParticles();
    std::srand(77u);
    for (const Particle& p : particles) {
        const int r1 = std::rand(), r2 = std::rand(), r3 = std::rand();
        std::rand();
        const float speed = float(r2 % 25);
        const float angle = float(r3 % 360);
        EXPECT_EQ(p.fade, float(r1 % 100) / 1000 + 0.05f);
        EXPECT_EQ(p.vx, std::sin(angle) * speed);
        EXPECT_EQ(p.vy, std::cos(angle) * speed);
    }
    const int drawAfterBurst = std::rand();
    std::srand(77u);
    seedParticles();
    EXPECT_EQ(std::rand(), drawAfterBurst) << "seeding takes exactly four draws a particle";
}

TEST_F(Particles, FirstCallDrawsWhereParticlesWereThenMovesThem) {
    flatProjection();
    std::vector<Particle> before(particles, particles + particleCount);
    spinAngle = 0.0f;  // untouched window axes, so positions read back directly
    auto triangles = trianglesSent([] { drawParticles(spriteSlot, silence); });
    ASSERT_EQ(triangles.size(), size_t(2 * particleCount));
    for (int i = 0; i < particleCount; ++i) {
        const Particle& was = before[size_t(i)];
        const Particle& now = particles[i];
        // Every particle sits at the origin: each strip is the 0.4 square around it.
        float lo = 1e9f, hi = -1e9f;
        for (const Triangle& t : {triangles[size_t(2 * i)], triangles[size_t(2 * i + 1)]})
            for (int v = 0; v < 3; ++v) {
                lo = std::min({lo, worldX(t.x[v]), worldY(t.y[v])});
                hi = std::max({hi, worldX(t.x[v]), worldY(t.y[v])});
            }
        EXPECT_NEAR(lo, -0.2f, 1e-3f) << i;
        EXPECT_NEAR(hi, 0.2f, 1e-3f) << i;
        // One step: moved by the old velocity / 125, damped, faded; none reborn yet.
        EXPECT_EQ(now.x, was.vx / 125) << i;
        EXPECT_EQ(now.y, was.vy / 125) << i;
        EXPECT_EQ(now.vx, was.vx * 0.975f) << i;
        EXPECT_EQ(now.life, 1.0f - was.fade) << i;
        EXPECT_EQ(now.fade, was.fade) << i;
    }
}

// After any call, life exactly 1 marks a particle reborn in that call: the ones still
// alive from before have lost at least one fade.
TEST_F(Particles, RebornParticlesStartOnTheEllipse) {
    const float vzValues[] = {-1.0f, -0.8f, -0.6f, -0.4f, -0.2f, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f};
    int reborn = 0;
    for (int call = 0; call < 60; ++call) {
        const float phase = emitterPhase;
        drawParticles(spriteSlot, silence);
        for (const Particle& p : particles) {
            EXPECT_GE(p.life, 0.6f);
            if (p.life != 1.0f) continue;
            ++reborn;
            EXPECT_EQ(p.x, 3.0f * std::cos(phase));
            EXPECT_EQ(p.y, 2.5f * std::sin(phase));
            EXPECT_NEAR(p.x * p.x / 9 + p.y * p.y / 6.25f, 1.0f, 1e-5f);
            EXPECT_EQ(p.z, 0.0f);
            EXPECT_NE(std::find(std::begin(vzValues), std::end(vzValues), p.vz), std::end(vzValues))
                << "vz " << p.vz;
            EXPECT_GE(p.fade, 0.0075f);
            EXPECT_LE(p.fade, 0.0075f + 99.0f / 7500 + 1e-6f);
            const float speed = std::hypot(p.vx, p.vy);
            EXPECT_GE(speed, 1.0f - 1e-4f);
            EXPECT_LE(speed, 9.0f + 1e-4f);
            EXPECT_NEAR(speed, std::round(speed), 1e-4f);
        }
    }
    // The first burst dies within eight calls (fade >= 0.05), so all 400 are reborn.
    EXPECT_GE(reborn, particleCount);
}

TEST_F(Particles, EveryCallSendsFourHundredStripsWhateverTheirState) {
    flatProjection();
    struct Case {
        const char* name;
        void (*prepare)();
    } cases[] = {
        {"fresh burst", [] {}},
        {"after 90 calls", [] {
             for (int i = 0; i < 90; ++i) drawParticles(spriteSlot, silence);
         }},
        {"all invisible", [] {
             for (Particle& p : particles) p.life = 0.0f;
         }},
        {"all dead", [] {
             for (Particle& p : particles) p.life = -5.0f;
         }},
    };
    for (const Case& c : cases) {
        c.prepare();
        EXPECT_EQ(trianglesSent([] { drawParticles(spriteSlot, silence); }).size(), size_t(2 * particleCount)) << c.name;
    }
}

TEST_F(Particles, SpinAndPhaseCountCallsAcrossReseeding) {
    const float spin = spinAngle, phase = emitterPhase;
    for (int i = 0; i < 3; ++i) drawParticles(spriteSlot, silence);
    seedParticles();
    for (int i = 0; i < 2; ++i) drawParticles(spriteSlot, silence);
    EXPECT_EQ(spinAngle, spin + 5.0f);
    EXPECT_EQ(emitterPhase, phase + 5.0f);
}

TEST_F(Particles, LeavesTheFountainsStateAndTheLastColour) {
    GLuint sprite = 0;
    glGenTextures(1, &sprite);
    textureSlots[spriteSlot] = sprite;
    glBlendFunc(GL_ONE, GL_ZERO);  // the fountain must not choose the blend
    for (int i = 0; i < 5; ++i) drawParticles(spriteSlot, silence);
    const float lifeAsDrawn = particles[particleCount - 1].life;
    const float spin = spinAngle;
    drawParticles(spriteSlot, silence);

    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 24.0f / 512);
    EXPECT_FLOAT_EQ(colour[1], 49.0f / 512);
    EXPECT_FLOAT_EQ(colour[2], 120.0f / 512);
    EXPECT_FLOAT_EQ(colour[3], lifeAsDrawn);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0, source = 0, destination = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    EXPECT_EQ(GLuint(bound), sprite);
    EXPECT_EQ(source, GL_ONE);
    EXPECT_EQ(destination, GL_ZERO);

    // Turned by the spin as it was during the call, then 8 back.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float turn = spin * 3.14159265f / 180;
    EXPECT_NEAR(m[0], std::cos(turn), 1e-5f);
    EXPECT_NEAR(m[1], std::sin(turn), 1e-5f);
    EXPECT_NEAR(m[4], -std::sin(turn), 1e-5f);
    EXPECT_NEAR(m[10], 1.0f, 1e-6f);
    EXPECT_NEAR(m[12], 0.0f, 1e-6f);
    EXPECT_NEAR(m[13], 0.0f, 1e-6f);
    EXPECT_NEAR(m[14], -8.0f, 1e-6f);

    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &sprite);
    textureSlots[spriteSlot] = 0;
}

}  // namespace

TEST_F(Particles, EachColourComponentReadsTheLevelAnew) {
    levelReadings = 0;
    drawParticles(spriteSlot, countedLevel);
    EXPECT_EQ(levelReadings, 3 * particleCount);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 124.0f / 512);
    EXPECT_FLOAT_EQ(colour[1], 149.0f / 512);
    EXPECT_FLOAT_EQ(colour[2], 220.0f / 512);
}
