// The SDL2 audio output: one device opened with SDL_OpenAudioDevice for interleaved
// stereo s16, whose callback (SDL's audio thread, the mixing thread) fills each buffer
// through the core's fill function. The device takes whatever rate SDL gives it; the core
// converts the streams to it (sound/linear_resampler.h says why not SDL_AudioStream).
// Linux's device output (linux/sound_output_linux.cpp) opens it where no PulseAudio
// server answers, or SDL_AUDIODRIVER asks for another of SDL's drivers.
//
// Buffers of 8192 frames (186 ms at 44.1 kHz): SDL asks its sound server to hold about
// one buffer beyond the one being played, so that is how long the mixing thread may be
// held up on a busy machine before anything is missed. It costs as much latency, which
// nobody notices: the music starts before the pictures, and the core keeps it in step
// with the clock the pictures follow. A gap that still happens is made good by the core.
//
// It opens on the sound core's opening thread while the main thread starts SDL's video.
// So it starts SDL's audio with SDL_AudioInit rather than SDL_InitSubSystem, which would
// also count itself into SDL's event subsystem, a count the video start-up changes on
// the other thread without a lock. Nothing else in the program uses SDL's audio.
//
// Closing waits for SDL's audio thread, which waits on the sound server; a server that
// has stopped answering would hold the show's ending for good. So the device is closed
// on a thread of its own, given half a second, and left to it after that.
#include <SDL.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/posix/mixing_priority.h"
#include "platform/sdl/sound_output_sdl.h"

namespace platform::sound {
namespace {

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib writes every step of a failed probe ("ALSA lib confmisc.c:855:(parse_card)
// cannot find card '0'", eight lines on a machine without sound) to standard error
// unless its error handler is replaced. SDL loads the library itself, by the same name,
// so it gets this very copy of it, handler and all; it stays loaded for that.
void quietenAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(ignoreAlsaError);
}

constexpr int kBytesPerFrame = 4;
constexpr uint16_t kBufferFrames = 8192;
constexpr auto kCloseWait = std::chrono::milliseconds(500);
// How long opening waits for the close before it, when that was given up on.
constexpr auto kReopenWait = std::chrono::seconds(10);

// A device being closed on a thread of its own.
struct Closing {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;

    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, limit, [this] { return closed; });
    }
};

class SdlOutput final : public Output {
public:
    bool open(int device, uint32_t rate, const Feed& feed, OutputFormat& opened) override;
    void run(bool running) override { SDL_PauseAudioDevice(device_, running ? 0 : 1); }
    void close() override;

private:
    static void SDLCALL fill(void* data, Uint8* bytes, int length) {
        static thread_local bool raised = false;
        if (!raised) {
            raised = true;
            posix::raiseMixingThreadPriority();
        }
        // A device SDL has found gone (its sound server went away, it was unplugged) is
        // disabled, and its callback goes on being called on the clock: the core is told
        // once, and opens the output again.
        auto* watched = static_cast<Watched*>(data);
        const SDL_AudioDeviceID device = watched->device.load(std::memory_order_acquire);
        if (device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED &&
            !watched->lossTold.exchange(true, std::memory_order_acq_rel))
            watched->feed.lost();
        watched->feed.fill(reinterpret_cast<int16_t*>(bytes), uint32_t(length) / kBytesPerFrame, BufferTime{});
    }

    // What the callback looks at: the core's feed, the device it fills, and whether its
    // loss was told. The feed is set before the device opens and kept until it is closed.
    struct Watched {
        Feed feed;
        std::atomic<SDL_AudioDeviceID> device{0};
        std::atomic<bool> lossTold{false};
    };
    Watched watched_;
    SDL_AudioDeviceID device_ = 0;
    // The last close: SDL's audio must not start again while one still runs.
    std::shared_ptr<Closing> lastClosing_;
};

bool SdlOutput::open(int device, uint32_t rate, const Feed& feed, OutputFormat& opened) {
    if (lastClosing_ && !lastClosing_->waitFor(kReopenWait)) return false;
    lastClosing_.reset();
    // No callback of an earlier device runs now: each was closed (its last close waited
    // for above), and SDL's audio quit with it.
    watched_.feed = feed;
    quietenAlsa();
    // The driver SDL_AUDIODRIVER names, else the first that starts, as SDL_Init would.
    if (SDL_AudioInit(nullptr) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = fill;
    want.userdata = &watched_;
    // Not yet known to the callback: SDL may call it before it returns the id.
    watched_.device.store(0, std::memory_order_release);
    watched_.lossTold.store(false, std::memory_order_release);
    SDL_AudioSpec have{};
    // Device n > 0 is the n-th output SDL lists; a name SDL does not know means the default.
    const char* name = device > 0 ? SDL_GetAudioDeviceName(device - 1, 0) : nullptr;
    // No changes allowed: SDL converts to whatever the hardware takes.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) {
        SDL_AudioQuit();
        return false;
    }
    device_ = id;
    watched_.device.store(id, std::memory_order_release);
    opened = {};
    opened.rate = uint32_t(have.freq);
    opened.bufferFrames = have.samples;
    opened.mixes = true;
    return true;
}

void SdlOutput::close() {
    auto closing = std::make_shared<Closing>();
    lastClosing_ = closing;
    const SDL_AudioDeviceID device = device_;
    device_ = 0;
    auto closeDevice = [closing, device] {
        // Closing the device stops the callback for good.
        SDL_CloseAudioDevice(device);
        SDL_AudioQuit();
        std::lock_guard<std::mutex> lock(closing->mutex);
        closing->closed = true;
        closing->done.notify_all();
    };
    std::thread thread;
    try {
        thread = std::thread(closeDevice);
    } catch (const std::system_error&) {
        closeDevice();
        return;
    }
    if (closing->waitFor(kCloseWait)) thread.join();
    else thread.detach();
}

}  // namespace

Output& sdlOutput() {
    // Never destroyed: an opening left to its thread (see sound/sound_core.cpp) may still
    // be inside it, waiting on its sound server, when the exit handlers run.
    static SdlOutput* const output = new SdlOutput;
    return *output;
}

}  // namespace platform::sound
