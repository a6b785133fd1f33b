// CPU cost per call of the heaviest effects, in a real window and context (run under an
// X display, Xvfb will do). The GL queue is drained outside the timed region every so
// often, so the figures are the cost of building and submitting the geometry, not of
// waiting on the rasteriser.
#include "assets/textures.h"
#include "effects/particles.h"
#include "effects/random_numbers.h"
#include "effects/solids.h"
#include "support/coil_reference.h"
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
        if (!display::openPlainWindow("velorin bench", width, height)) return false;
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
    timeCalls(state, [] { drawCoilDirectly(6.0f); });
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
    seedRandom(1);
    seedParticles();
    // A steady reading, as cheap as the music's own (one table read).
    timeCalls(state, [] { drawParticles(2, [] { return int32_t(100); }); });
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}
BENCHMARK(BM_DrawParticles);

}  // namespace

BENCHMARK_MAIN();
