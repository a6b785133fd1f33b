// SDL's pulseaudio driver alone, built with ThreadSanitizer, as the show uses it: the
// audio device opened on a thread of its own (SDL_AudioInit, then SDL_OpenAudioDevice),
// two seconds of silence played, the device closed and SDL's audio ended. Run against a
// private PulseAudio server (tests/sanitizers/run starts one). SDL runs libpulse on its
// hotplug thread and its audio thread beside the opening one; libpulse hands its packets
// between them through a lock-free free list that ThreadSanitizer does not see, as the
// library is not instrumented, so a packet taken again on another thread is reported as
// raced (in pa_packet_new_data, pa_iochannel_read_with_ancil_data, pa_srbchannel_read).
#include <SDL.h>

#include <cstdio>
#include <thread>

int main() {
    int status = 1;
    std::thread opening([&status] {
        if (SDL_AudioInit("pulseaudio") != 0) {
            std::fprintf(stderr, "no pulseaudio driver: %s\n", SDL_GetError());
            return;
        }
        SDL_AudioSpec want{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 8192;
        want.callback = [](void*, Uint8* bytes, int length) { SDL_memset(bytes, 0, size_t(length)); };
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device == 0) {
            std::fprintf(stderr, "no device: %s\n", SDL_GetError());
        } else {
            SDL_PauseAudioDevice(device, 0);
            SDL_Delay(2000);
            SDL_CloseAudioDevice(device);
            status = 0;
        }
        SDL_AudioQuit();
    });
    opening.join();
    return status;
}
