// The particle fountain in a real context: its state after seeding and drawing, what
// it sends to GL (feedback mode) and the state it leaves. No music stream is started,
// so the level reads 0 throughout.
#include "effects/particles.h"

#include "assets/textures.h"
#include "effects/random_numbers.h"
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
        seedRandom(20240601u);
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
    for (const Particle& p : fountain.particles) {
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

// The fountain's state for seed 77 with the spin and the phase at 0, as the fountain
// made it: four particles right after seeding and after 1, 4 and 12
// calls. After 4 calls the fastest-fading ones have been reborn on the ellipse, after 12
// every one of them has.
struct GoldenParticle {
    int calls;
    int index;
    Particle state;
};

const GoldenParticle goldenFor77[] = {
    {0, 0, {1.0f, 0.147f, 0.0f, 0.0f, 0.0f, 3.29962373f, -9.43994141f, 0.0f}},
    {0, 1, {1.0f, 0.0989999995f, 0.0f, 0.0f, 0.0f, 9.19781208f, 10.5546312f, 0.0f}},
    {0, 199, {1.0f, 0.0799999982f, 0.0f, 0.0f, 0.0f, 1.99559855f, 0.132613719f, 0.0f}},
    {0, 399, {1.0f, 0.0700000003f, 0.0f, 0.0f, 0.0f, -7.21021128f, 5.38635778f, 0.0f}},
    {1, 0, {0.852999985f, 0.147f, 0.0263969898f, -0.075519532f, 0.0f, 3.21713328f, -9.20394325f, 0.0f}},
    {1, 1, {0.901000023f, 0.0989999995f, 0.0735825002f, 0.0844370499f, 0.0f, 8.9678669f, 10.2907658f, 0.0f}},
    {1, 199, {0.920000017f, 0.0799999982f, 0.0159647893f, 0.00106090971f, 0.0f, 1.94570863f, 0.129298374f, 0.0f}},
    {1, 399, {0.930000007f, 0.0700000003f, -0.0576816909f, 0.0430908613f, 0.0f, -7.02995634f, 5.25169897f, 0.0f}},
    {4, 0, {0.986100018f, 0.0138999997f, -1.21018541f, 2.26155782f, 0.00480000023f, 4.66233301f, -1.42417681f, 0.585000038f}},
    {4, 1, {0.604000092f, 0.0989999995f, 0.283475459f, 0.325292438f, 0.0f, 8.31195164f, 9.53809357f, 0.0f}},
    {4, 199, {0.680000067f, 0.0799999982f, 0.0615041032f, 0.00408713846f, 0.0f, 1.80339849f, 0.119841427f, 0.0f}},
    {4, 399, {0.720000029f, 0.0700000003f, -0.222217828f, 0.166006863f, 0.0f, -6.51578093f, 4.86758661f, 0.0f}},
    {12, 0, {0.874900162f, 0.0138999997f, -0.936639786f, 2.1779995f, 0.0391227864f, 3.8075037f, -1.16305685f, 0.47774145f}},
    {12, 1, {0.940033257f, 0.00856666639f, -2.36531329f, -2.12706447f, -0.0311824158f, -6.51726961f, -3.78834271f, -0.502555072f}},
    {12, 199, {0.902199864f, 0.0163000003f, 0.782725751f, -2.45626712f, -0.0450981483f, -1.30029023f, -1.12304914f, -0.859068394f}},
    {12, 399, {0.928599954f, 0.0119000003f, 0.676846087f, -2.60441804f, -0.0270588882f, -3.31717873f, -3.94515777f, -0.51544106f}},
};

TEST_F(Particles, AFixedSeedGivesTheFountainsOwnValues) {
    seedRandom(77u);
    fountain.spinAngle = 0.0f;
    fountain.emitterPhase = 0.0f;
    seedParticles();
    int calls = 0;
    for (const GoldenParticle& g : goldenFor77) {
        for (; calls < g.calls; ++calls) drawParticles(spriteSlot, silence);
        SCOPED_TRACE(::testing::Message() << "particle " << g.index << " after " << g.calls << " calls");
        const Particle& p = fountain.particles[g.index];
        EXPECT_FLOAT_EQ(p.life, g.state.life);
        EXPECT_FLOAT_EQ(p.fade, g.state.fade);
        EXPECT_FLOAT_EQ(p.x, g.state.x);
        EXPECT_FLOAT_EQ(p.y, g.state.y);
        EXPECT_FLOAT_EQ(p.z, g.state.z);
        EXPECT_FLOAT_EQ(p.vx, g.state.vx);
        EXPECT_FLOAT_EQ(p.vy, g.state.vy);
        EXPECT_FLOAT_EQ(p.vz, g.state.vz);
    }
}

// Four draws a particle: after seeding, the generator stands 1,600 draws on.
TEST_F(Particles, SeedingTakesFourDrawsAParticle) {
    seedRandom(77u);
    for (int i = 0; i < 4 * particleCount; ++i) nextRandom();
    const int32_t drawAfterBurst = nextRandom();
    seedRandom(77u);
    seedParticles();
    EXPECT_EQ(nextRandom(), drawAfterBurst);
}

// What the first call moves shows only from the next one.
TEST_F(Particles, FirstCallDrawsEveryParticleAtTheCentre) {
    flatProjection();
    fountain.spinAngle = 0.0f;  // untouched window axes, so positions read back directly
    auto triangles = trianglesSent([] { drawParticles(spriteSlot, silence); });
    ASSERT_EQ(triangles.size(), size_t(2 * particleCount));
    for (int i = 0; i < particleCount; ++i) {
        // Every particle sits at the origin: each strip is the 0.4 square around it.
        float lo = 1e9f, hi = -1e9f;
        for (const Triangle& t : {triangles[size_t(2 * i)], triangles[size_t(2 * i + 1)]})
            for (int v = 0; v < 3; ++v) {
                lo = std::min({lo, worldX(t.x[v]), worldY(t.y[v])});
                hi = std::max({hi, worldX(t.x[v]), worldY(t.y[v])});
            }
        EXPECT_NEAR(lo, -0.2f, 1e-3f) << i;
        EXPECT_NEAR(hi, 0.2f, 1e-3f) << i;
    }
    // The second call draws them where the first one moved them.
    std::vector<Particle> moved(fountain.particles, fountain.particles + particleCount);
    fountain.spinAngle = 0.0f;
    triangles = trianglesSent([] { drawParticles(spriteSlot, silence); });
    ASSERT_EQ(triangles.size(), size_t(2 * particleCount));
    for (int i = 0; i < particleCount; ++i) {
        float left = 1e9f, bottom = 1e9f;
        for (const Triangle& t : {triangles[size_t(2 * i)], triangles[size_t(2 * i + 1)]})
            for (int v = 0; v < 3; ++v) {
                left = std::min(left, worldX(t.x[v]));
                bottom = std::min(bottom, worldY(t.y[v]));
            }
        EXPECT_NEAR(left, moved[size_t(i)].x - 0.2f, 1e-3f) << i;
        EXPECT_NEAR(bottom, moved[size_t(i)].y - 0.2f, 1e-3f) << i;
    }
}

// After any call, life exactly 1 marks a particle reborn in that call: the ones still
// alive from before have lost at least one fade. All reborn in one call share the birth
// point, which stands on the ellipse at the phase the call started with.
TEST_F(Particles, RebornParticlesStartOnTheEllipse) {
    const float vzValues[] = {-1.0f, -0.8f, -0.6f, -0.4f, -0.2f, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f};
    int reborn = 0;
    for (int call = 0; call < 60; ++call) {
        const float phase = fountain.emitterPhase;
        drawParticles(spriteSlot, silence);
        const Particle* birth = nullptr;
        for (const Particle& p : fountain.particles) {
            EXPECT_GE(p.life, 0.6f);
            if (p.life != 1.0f) continue;
            ++reborn;
            if (!birth) birth = &p;
            EXPECT_EQ(p.x, birth->x);
            EXPECT_EQ(p.y, birth->y);
            EXPECT_NEAR(p.x * p.x / 9 + p.y * p.y / 6.25f, 1.0f, 1e-5f);
            EXPECT_NEAR(std::remainder(std::atan2(p.y / 2.5f, p.x / 3.0f) - phase, 2 * 3.14159265f), 0.0f, 1e-4f)
                << "phase " << phase;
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
             for (Particle& p : fountain.particles) p.life = 0.0f;
         }},
        {"all dead", [] {
             for (Particle& p : fountain.particles) p.life = -5.0f;
         }},
    };
    for (const Case& c : cases) {
        c.prepare();
        EXPECT_EQ(trianglesSent([] { drawParticles(spriteSlot, silence); }).size(), size_t(2 * particleCount)) << c.name;
    }
}

TEST_F(Particles, SpinAndPhaseCountCallsAcrossReseeding) {
    const float spin = fountain.spinAngle, phase = fountain.emitterPhase;
    for (int i = 0; i < 3; ++i) drawParticles(spriteSlot, silence);
    seedParticles();
    for (int i = 0; i < 2; ++i) drawParticles(spriteSlot, silence);
    EXPECT_EQ(fountain.spinAngle, spin + 5.0f);
    EXPECT_EQ(fountain.emitterPhase, phase + 5.0f);
}

TEST_F(Particles, LeavesTheFountainsStateAndTheLastColour) {
    GLuint sprite = 0;
    glGenTextures(1, &sprite);
    textureSlots[spriteSlot] = sprite;
    glBlendFunc(GL_ONE, GL_ZERO);  // the fountain must not choose the blend
    for (int i = 0; i < 5; ++i) drawParticles(spriteSlot, silence);
    const float lifeAsDrawn = fountain.particles[particleCount - 1].life;
    const float spin = fountain.spinAngle;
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

// The generator is the C standard's portable rand(): from seed 1 (also where it stands
// before any seed) its known sequence, values 0 to 32767.
TEST(RandomNumbers, TheSequenceOfTheCStandardsPortableRand) {
    const int32_t fromSeedOne[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
    seedRandom(1);
    for (int32_t expected : fromSeedOne) EXPECT_EQ(nextRandom(), expected);
    seedRandom(0xFFFFFFFFu);
    for (int i = 0; i < 100000; ++i) {
        const int32_t r = nextRandom();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, randomMax);
    }
}
