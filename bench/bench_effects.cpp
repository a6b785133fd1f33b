// CPU cost per call of the heaviest effects, in a real window and context (run under an
// X display, Xvfb will do). The GL queue is drained outside the timed region every so
// often, so the figures are the cost of building and submitting the geometry, not of
// waiting on the rasteriser.
#include "app/settings.h"
#include "assets/textures.h"
#include "effects/particles.h"
#include "effects/solids.h"
#include "platform/display.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

namespace display = platform::display;

constexpr int width = 640;
constexpr int height = 480;
constexpr int drainEvery = 64;

// One window for the whole run, opened on first use and kept until exit.
bool openContext() {
    static const bool open = [] {
        if (!display::registerWindowClass("OpenGL")) return false;
        if (!display::createWindow("velorin bench", width, height, display::WindowStyle::Windowed,
                                   display::PixelFormat{}))
            return false;
        display::acquireDeviceContext();
        display::setPixelFormat(display::choosePixelFormat(display::PixelFormat{}));
        if (!display::createRenderingContext() || !display::makeCurrent(true)) return false;
        display::showWindow();
        display::setSwapInterval(0);
        viewWidth = width;
        viewHeight = height;
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, double(width) / height, 4.0, 4000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        return true;
    }();
    return open;
}

template <class Draw>
void timeCalls(benchmark::State& state, Draw draw) {
    int calls = 0;
    for (auto _ : state) {
        draw();
        if (++calls % drainEvery == 0) {
            state.PauseTiming();
            glFinish();
            state.ResumeTiming();
        }
    }
    glFinish();
}

// The coil as it is seen in the show: six turns, in front of the camera.
void BM_DrawCoil6(benchmark::State& state) {
    if (!openContext()) return state.SkipWithError("no GL display");
    glEnable(GL_DEPTH_TEST);
    glLoadIdentity();
    glTranslatef(0, 0, -40);
    timeCalls(state, [] { drawCoil(6.0f); });
}
BENCHMARK(BM_DrawCoil6);

// For comparison: the same quads evaluated afresh on every call, which is what the
// coil's kept table saves.
void BM_DrawCoil6Evaluated(benchmark::State& state) {
    if (!openContext()) return state.SkipWithError("no GL display");
    glEnable(GL_DEPTH_TEST);
    glLoadIdentity();
    glTranslatef(0, 0, -40);
    timeCalls(state, [] {
        auto rad = [](int d) { return (float(d) / 180.0f) * 3.142f; };
        const float limit = 6.0f * 360.0f;
        glBegin(GL_QUADS);
        for (int u = 0; u <= 360; u += 20) {
            const float phi0 = rad(u), phi1 = rad(u + 20);
            for (int v = 0; float(v) <= limit; v += 20) {
                const float theta0 = rad(v), theta1 = rad(v + 20);
                const float at[4][2] = {{theta0, phi0}, {theta1, phi0}, {theta1, phi1}, {theta0, phi1}};
                float p[12];
                for (int c = 0; c < 4; ++c) {
                    p[3 * c] = coilX(1.5f, at[c][0], at[c][1]);
                    p[3 * c + 1] = coilY(1.5f, at[c][0], at[c][1]);
                    p[3 * c + 2] = coilZ(1.5f, at[c][0], at[c][1]);
                }
                float n[3];
                faceNormal(p, n);
                glNormal3fv(n);
                for (int c = 0; c < 4; ++c) glVertex3fv(p + 3 * c);
            }
        }
        glEnd();
    });
}
BENCHMARK(BM_DrawCoil6Evaluated);

void BM_DrawParticles(benchmark::State& state) {
    if (!openContext()) return state.SkipWithError("no GL display");
    static GLuint sprite = 0;
    if (sprite == 0) {
        const unsigned char white[3 * 4] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        glGenTextures(1, &sprite);
        glBindTexture(GL_TEXTURE_2D, sprite);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    textureSlots[2] = sprite;
    std::srand(1);
    seedParticles();
    timeCalls(state, [] { drawParticles(2); });
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}
BENCHMARK(BM_DrawParticles);

}  // namespace

BENCHMARK_MAIN();
