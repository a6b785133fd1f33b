// What the music costs the show: a musicLevel() call (several hundred a frame) and the
// time startMusic adds to start-up, with the show's own 100 s file.
//
// Argument "device": 0 plays silently on the platform clock (MusicOutput::Silent), 1 through
// SDL's dummy driver, which runs a real audio callback thread without any hardware.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "audio/music_player.h"
#include "sound/sound.h"

namespace {

const std::string& showMusic() {
    static const std::string path = std::string(VELORIN_SOURCE_DIR) + "/data/velorin.mp3";
    return path;
}

MusicOutput chooseOutput(bool device) {
    if (!device) return MusicOutput::Silent;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return MusicOutput::Device;
}

void BM_MusicLevel(benchmark::State& state) {
    const MusicOutput output = chooseOutput(state.range(0) != 0);
    startMusic(showMusic().c_str(), output);
    if (musicStream == 0) {
        state.SkipWithError("data/velorin.mp3 did not open");
        return;
    }
    // The show reads the level long after the decoder is done; measure that, not a race
    // with the decoder thread for the cores.
    sound::length(musicStream);
    int64_t sum = 0;
    for (auto _ : state) {
        sum += musicLevel();
        benchmark::DoNotOptimize(sum);
    }
    // Non-zero when the calls read real music rather than an early return.
    state.counters["mean_level"] = double(sum) / double(state.iterations());
    stopMusic();
}
BENCHMARK(BM_MusicLevel)->ArgName("device")->Arg(0)->Arg(1);

// startMusic alone; stopMusic (which joins the decoder mid-file) runs outside the timing.
void BM_StartMusic(benchmark::State& state) {
    const MusicOutput output = chooseOutput(state.range(0) != 0);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        startMusic(showMusic().c_str(), output);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        if (musicStream == 0) {
            state.SkipWithError("data/velorin.mp3 did not open");
            break;
        }
        stopMusic();
    }
}
BENCHMARK(BM_StartMusic)->ArgName("device")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartAndStopMusic(benchmark::State& state) {
    const MusicOutput output = chooseOutput(state.range(0) != 0);
    for (auto _ : state) {
        startMusic(showMusic().c_str(), output);
        stopMusic();
    }
}
BENCHMARK(BM_StartAndStopMusic)->ArgName("device")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
