// The show's whole frames against their floor, and the show's start-up.
//
// Frame: renderFrame() and present(), exactly as the display loop runs them, at 60
// frames a second of virtual time, with the script held in the cube phase (scene second
// 10) or the coil phase (second 40). At 60 frames a second the capture pass (the trail's
// snapshot) runs every other frame, so a pair of iterations is one frame with it and one
// without; the average over many frames is what the show costs.
//
// Floor: what no frame of that phase can avoid, and nothing else: the clear (and the
// capture pass's second clear every other frame), the three full-viewport textured
// additive layers the frame draws (the feedback layer and the two static layers, here
// all drawn with the feedback layer's full-viewport quad and the show's own textures),
// and the present. The figure that counts is frame time / floor time. The floor with the
// particle fountain over it shows what the fountain's fill takes of that. The floor finished
// instead of presented, at the capture's picture size, is the line on the plot of the
// capture's frame times.
//
// Start-up (--startup RUNS): a child process runs the start of app/main.cpp (settings,
// music, display opening with the scene's initialisation, the loop) and reports the
// moment its first present returns; the time is taken from just before the child is
// spawned. Run from data/. Median of the runs. --startup-steps RUNS shows the same
// start cut into its steps.
//
// Needs an X display as large as the largest window (bench/run starts one).
#include "app/display_window.h"
#include "app/show.h"
#include "app/settings.h"
#include "assets/textures.h"
#include "capture/frame_times.h"
#include "audio/music_player.h"
#include "effects/particles.h"
#include "effects/random_numbers.h"
#include "effects/screen_space.h"
#include "effects/solids.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "script/frame_script.h"
#include "script/scene.h"
#include "timing/frame_timer.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace display = platform::display;

constexpr uint64_t frameNs = 1000000000ull / 60;
constexpr int warmUpFrames = 30;

struct Stage {
    int width = 0, height = 0;
    bool open = false;
};
Stage stage;

void closeStage() {
    if (!stage.open) return;
    display::closePlainWindow();
    stage.open = false;
}

// One window at a time, as the show has; a new size closes the old one and initialises
// the scene in the new, as the show's F1 switch does.
bool openStage(int width, int height) {
    static bool musicStarted = false;
    if (!musicStarted) {
        if (chdir(VELORIN_SOURCE_DIR "/data") != 0) return false;
        startShow(recordingOptions(true, 1));
        musicStarted = true;
    }
    if (stage.open && stage.width == width && stage.height == height) return true;
    closeStage();
    if (!display::openPlainWindow(creationTitle, width, height)) return false;
    if (!startShowIn(width, height)) return false;
    stage = Stage{width, height, true};
    return true;
}

enum class Phase { Cube, Coil };

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Holds the script inside a phase: the scene clock is kept at the phase's second and
// the object from changing, whatever the number of frames the benchmark asks for.
void holdPhase(Phase phase) {
    const uint32_t second = phase == Phase::Cube ? 10 : 40;
    frameClocks.sceneStartTick = platform::tickCount() - second * 1000u;
    script.previousPhaseSeconds = second;
    script.mainPhase = true;
    script.closingPhase = false;
    panelOffset = 4.0f;
    if (phase == Phase::Cube) {
        script.objectMode = 1;
        script.bounceCount = 0;
    } else {
        script.objectMode = 2;
        script.bounceCount = 2;
    }
}

void enterPhase(Phase phase) {
    const uint64_t second = phase == Phase::Cube ? 10 : 40;
    // The music under the frames is the music of that moment.
    platform::setVirtualTime(second * 1000000000ull);
    if (phase == Phase::Coil) script.coilTurns = 3.0f;
    else script.cubeSize = 0.5f;
    // The fountain as it is that far into the show, not the first burst bunched in the
    // middle (which costs several times as much to draw): it moves a fixed step per call,
    // so the calls of the frames since the main sequence began bring it there. Drawn into
    // one scissored pixel, as only their state matters.
    seedRandom(uint32_t(second));
    seedParticles();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    for (uint64_t i = 0; i < (second - 2) * 60; ++i) drawParticles(2, musicLevel);
    // Mesa keeps clipping to the last box it was handed after the test is switched off
    // (see renderFrame in script/scene.cpp): widened, and handed over by a clear first.
    glScissor(0, 0, stage.width, stage.height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    holdPhase(phase);
    for (int i = 0; i < warmUpFrames; ++i) {
        platform::advanceVirtualTime(frameNs);
        renderFrame();
        display::present();
        holdPhase(phase);
    }
}

void BM_Frame(benchmark::State& state) {
    const Phase phase = Phase(state.range(0));
    if (!openStage(int(state.range(1)), int(state.range(2)))) return state.SkipWithError("no GL display");
    enterPhase(phase);
    const double mainCpuBefore = threadCpuMs();
    for (auto _ : state) {
        platform::advanceVirtualTime(frameNs);
        renderFrame();
        display::present();
        holdPhase(phase);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // The main thread's own share: building the frame for GL; the rest of the process's
    // CPU is the rasteriser's threads.
    state.counters["main_cpu_ms"] = (threadCpuMs() - mainCpuBefore) / double(state.iterations());
}

void BM_Floor(benchmark::State& state) {
    if (!openStage(int(state.range(1)), int(state.range(2)))) return state.SkipWithError("no GL display");
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    int64_t frame = 0;
    for (auto _ : state) {
        capture::drawFloor(ViewSize{stage.width, stage.height}, frame++ % 2 == 0);
        display::present();
    }
    glDisable(GL_TEXTURE_2D);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor with the particle fountain over it, drawn as the frame draws it (additive,
// depth test off, its sprite's texture), the fountain as it is at second 10 and moving on
// with the music under it. Its 400 small blended squares are the one piece of a frame
// that fills about as much as a full-screen layer: frame / (floor + fountain) is what
// all the rest of the frame costs.
void BM_FloorAndFountain(benchmark::State& state) {
    if (!openStage(int(state.range(0)), int(state.range(1)))) return state.SkipWithError("no GL display");
    enterPhase(Phase::Cube);
    int64_t frame = 0;
    for (auto _ : state) {
        platform::advanceVirtualTime(frameNs);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        capture::drawFloor(ViewSize{stage.width, stage.height}, frame++ % 2 == 0);
        drawParticles(2, musicLevel);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        display::present();
    }
    glDisable(GL_TEXTURE_2D);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor of a frame of the video capture (velorin-capture --frame-times): the same
// work, but finished (glFinish) instead of presented, as the capture times its frames.
// Drawn at the capture's picture size, for the line on the plot of its frame times.
void BM_FloorFinished(benchmark::State& state) {
    if (!openStage(int(state.range(0)), int(state.range(1)))) return state.SkipWithError("no GL display");
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    int64_t frame = 0;
    for (auto _ : state) {
        capture::drawFloor(ViewSize{stage.width, stage.height}, frame++ % 2 == 0);
        glFinish();
    }
    glDisable(GL_TEXTURE_2D);
}

// Each frame pair runs at one size before the next, so that the window changes twice only.
// The CPU column is the whole process's (the rasteriser's threads do most of the work).
BENCHMARK(BM_Frame)->Args({0, 640, 480})->Args({1, 640, 480})->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Args({0, 640, 480})->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorAndFountain)->Args({640, 480})->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->Args({0, 1920, 1080})->Args({1, 1920, 1080})->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Args({0, 1920, 1080})->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorAndFountain)->Args({1920, 1080})->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFinished)->Args({1440, 1080})->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// The start of app/main.cpp, in the same order, up to the first present.
[[noreturn]] void startupChild() {
    const ShowOptions options = showOptionsFromEnvironment();
    SettingsReader viewStream(settingsFile, 16);
    SettingsReader settingsStream(settingsFile, 12);
    seedShow(options);
    readWindowSettings(settingsStream);
    displayState.fullscreen = settings.fullscreenSetting == 1;
    readViewSettings(viewStream);
    startShowMusic(options);
    if (!openDisplay(creationTitle, settings.windowWidth, settings.windowHeight, settings.colourBits,
                     displayState.fullscreen))
        _exit(1);
    while (displayState.framesPresented == 0)
        if (!displayLoopPass()) _exit(1);
    std::printf("%llu\n", (unsigned long long)nowNs());
    std::fflush(stdout);
    _exit(0);
}

// The same start, cut into its steps for finding where the time goes: openDisplay's
// own steps are repeated here one by one (windowed, as config.ini asks). Prints the
// moment each step ends.
[[noreturn]] void startupStepsChild() {
    std::vector<std::pair<const char*, uint64_t>> marks{{"main", nowNs()}};
    auto mark = [&](const char* step) { marks.emplace_back(step, nowNs()); };
    SettingsReader viewStream(settingsFile, 16);
    SettingsReader settingsStream(settingsFile, 12);
    readWindowSettings(settingsStream);
    readViewSettings(viewStream);
    mark("settings");
    startShowMusic(showOptionsFromEnvironment());
    mark("startMusic");
    display::registerWindowClass(windowClassName);
    mark("video subsystem (X connection)");
    display::PixelFormat format;
    display::createWindow(creationTitle, settings.windowWidth, settings.windowHeight, display::WindowStyle::Windowed, format);
    display::acquireDeviceContext();
    display::setPixelFormat(display::choosePixelFormat(format));
    mark("window");
    display::createRenderingContext();
    display::makeCurrent(true);
    display::setSwapInterval(1);
    mark("GL context");
    display::showWindow();
    setProjection(settings.windowWidth, settings.windowHeight);
    mark("show window");
    initialiseScene(ViewSize{settings.viewWidth, settings.viewHeight});
    mark("initialiseScene");
    renderFrame();
    mark("first renderFrame");
    display::present();
    mark("first present");
    for (const auto& [step, at] : marks) std::printf("%s %llu\n", step, (unsigned long long)at);
    std::fflush(stdout);
    _exit(0);
}

int startupRuns(int runs, const char* childFlag) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        int out[2];
        if (pipe(out) != 0) return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char self[] = "/proc/self/exe";
        std::string flag = childFlag;
        char* argv[] = {self, flag.data(), nullptr};
        pid_t pid = -1;
        const uint64_t started = nowNs();
        if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) return 1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char text[2048] = {};
        ssize_t got = 0, n = 0;
        while (got < ssize_t(sizeof text) - 1 && (n = read(out[0], text + got, sizeof text - 1 - size_t(got))) > 0)
            got += n;
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "start-up run %d failed\n", r);
            return 1;
        }
        if (std::strcmp(childFlag, "--startup-steps-child") == 0) {
            // "step name NANOSECONDS" lines, printed as ms since the spawn.
            char* line = std::strtok(text, "\n");
            for (; line; line = std::strtok(nullptr, "\n")) {
                char* space = std::strrchr(line, ' ');
                if (!space) continue;
                *space = 0;
                std::printf("  %-32s %7.1f ms\n", line, double(std::strtoull(space + 1, nullptr, 10) - started) / 1e6);
            }
            std::printf("\n");
            continue;
        }
        ms.push_back(double(std::strtoull(text, nullptr, 10) - started) / 1e6);
    }
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("startup_ms median %.1f min %.1f max %.1f runs %d\n", sorted[sorted.size() / 2], sorted.front(),
                sorted.back(), runs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--startup-child") == 0) startupChild();
    if (argc >= 2 && std::strcmp(argv[1], "--startup-steps-child") == 0) startupStepsChild();
    if (argc >= 3 && std::strcmp(argv[1], "--startup") == 0)
        return startupRuns(std::max(1, std::atoi(argv[2])), "--startup-child");
    if (argc >= 3 && std::strcmp(argv[1], "--startup-steps") == 0)
        return startupRuns(std::max(1, std::atoi(argv[2])), "--startup-steps-child");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeStage();
    return 0;
}
