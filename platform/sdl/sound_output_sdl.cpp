// The SDL2 audio output: one device opened with SDL_OpenAudioDevice for interleaved
// stereo s16, whose callback (SDL's audio thread, the mixing thread) has the core mix
// each buffer. Streams at another rate than the device's go through SDL_AudioStream.
//
// Its clock counts the frames handed to SDL, less the buffer just handed over, plus how
// far the device has played into it since; SDL tells nothing more precise. The callback
// runs with the device locked, so SDL's device lock is the lock on the mixing thread.
//
// It opens on the sound core's opening thread while the main thread starts SDL's video.
// So it starts SDL's audio with SDL_AudioInit rather than SDL_InitSubSystem, which would
// also count itself into SDL's event subsystem, a count the video start-up changes on
// the other thread without a lock. Nothing else in the program uses SDL's audio.
#include <SDL.h>

#include <dlfcn.h>

#include "platform/clock.h"
#include "platform/sound_output.h"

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

class SdlResampler final : public Resampler {
public:
    explicit SdlResampler(SDL_AudioStream* stream) : stream_(stream) {}
    SdlResampler(const SdlResampler&) = delete;
    SdlResampler& operator=(const SdlResampler&) = delete;
    ~SdlResampler() override { SDL_FreeAudioStream(stream_); }

    bool put(const int16_t* interleavedStereo, uint32_t frames) override {
        return SDL_AudioStreamPut(stream_, interleavedStereo, int(frames) * kBytesPerFrame) == 0;
    }
    void flush() override { SDL_AudioStreamFlush(stream_); }
    uint32_t available() const override {
        const int bytes = SDL_AudioStreamAvailable(stream_);
        return bytes > 0 ? uint32_t(bytes) / kBytesPerFrame : 0;
    }
    uint32_t get(int16_t* interleavedStereo, uint32_t frames) override {
        const int got = SDL_AudioStreamGet(stream_, interleavedStereo, int(frames) * kBytesPerFrame);
        return got > 0 ? uint32_t(got) / kBytesPerFrame : 0;
    }

private:
    SDL_AudioStream* stream_;
};

class SdlOutput final : public Output {
public:
    bool open(int device, uint32_t rate, OutputFormat& opened) override;
    void run(bool running) override { SDL_PauseAudioDevice(device_, running ? 0 : 1); }
    void lockMixing() override { SDL_LockAudioDevice(device_); }
    void unlockMixing() override { SDL_UnlockAudioDevice(device_); }
    uint64_t heardFrames(uint64_t nanoseconds) const override {
        return clock_.heard(nanoseconds, rate_, bufferFrames_);
    }
    std::unique_ptr<Resampler> newResampler(uint32_t fromRate, uint32_t toRate) override {
        SDL_AudioStream* stream =
            SDL_NewAudioStream(AUDIO_S16SYS, 2, int(fromRate), AUDIO_S16SYS, 2, int(toRate));
        return stream ? std::make_unique<SdlResampler>(stream) : nullptr;
    }
    void close() override;

private:
    static void SDLCALL fill(void* self, Uint8* bytes, int length);

    SDL_AudioDeviceID device_ = 0;
    uint32_t rate_ = 0;
    uint32_t bufferFrames_ = 0;
    HandedOverClock clock_;
    uint64_t framesHandedOver_ = 0;  // mixing thread
};

bool SdlOutput::open(int device, uint32_t rate, OutputFormat& opened) {
    quietenAlsa();
    // The driver SDL_AUDIODRIVER names, else the first that starts, as SDL_Init would.
    if (SDL_AudioInit(nullptr) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fill;
    want.userdata = this;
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
    rate_ = uint32_t(have.freq);
    bufferFrames_ = have.samples;
    framesHandedOver_ = 0;
    clock_.reset();
    opened = {rate_, bufferFrames_, true};
    return true;
}

void SdlOutput::close() {
    // Closing the device stops the callback for good.
    SDL_CloseAudioDevice(device_);
    SDL_AudioQuit();
    device_ = 0;
    rate_ = 0;
    bufferFrames_ = 0;
}

void SDLCALL SdlOutput::fill(void* self, Uint8* bytes, int length) {
    auto& output = *static_cast<SdlOutput*>(self);
    const uint32_t frames = uint32_t(length) / kBytesPerFrame;
    mix(reinterpret_cast<int16_t*>(bytes), frames, output.framesHandedOver_);
    output.framesHandedOver_ += frames;
    output.clock_.publish(output.framesHandedOver_, monotonicNanoseconds());
}

}  // namespace

Output* deviceOutput() {
    static SdlOutput output;
    return &output;
}

}  // namespace platform::sound
