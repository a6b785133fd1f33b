// Linux's device output: a PulseAudio stream (pulse/sound_output_pulse.cpp) where a
// PulseAudio server answers (PipeWire's answers as one), else an SDL2 audio device
// (sdl/sound_output_sdl.cpp). SDL's is also the one for the n-th device (device numbers
// are SDL's) and wherever SDL_AUDIODRIVER names another of SDL's drivers.
//
// Opening and closing either one loads and unloads libraries on the core's opening
// thread, so each is loader work (posix/fork_guard.h) that an SDL message box, which
// forks, holds off.
#include <cstdlib>
#include <cstring>

#include "platform/posix/fork_guard.h"
#include "platform/pulse/sound_output_pulse.h"
#include "platform/sdl/sound_output_sdl.h"
#include "platform/sound_output.h"

namespace platform::sound {
namespace {

// Whether SDL_AUDIODRIVER leaves the choice open or names SDL's PulseAudio driver.
bool pulseAllowed() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return !driver || !*driver || std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0;
}

class LinuxOutput final : public Output {
public:
    bool open(int device, uint32_t rate, const Feed& feed, OutputFormat& opened) override {
        posix::LoaderWork work;
        if (pulseAllowed() && pulseOutput().open(device, rate, feed, opened)) {
            used_ = &pulseOutput();
            return true;
        }
        if (sdlOutput().open(device, rate, feed, opened)) {
            used_ = &sdlOutput();
            return true;
        }
        return false;
    }
    void run(bool running) override { used_->run(running); }
    void close() override {
        posix::LoaderWork work(false);
        used_->close();
        used_ = nullptr;
    }

private:
    Output* used_ = nullptr;
};

}  // namespace

Output* deviceOutput() {
    // Never destroyed: an opening left to its thread (see sound/sound_core.cpp) may still
    // be inside it, waiting on its sound server, when the exit handlers run.
    static LinuxOutput* const output = new LinuxOutput;
    return output;
}

}  // namespace platform::sound
