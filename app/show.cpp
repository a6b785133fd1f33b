#include "app/show.h"

#include "app/display_window.h"
#include "app/settings.h"
#include "audio/music_player.h"
#include "effects/random_numbers.h"
#include "platform/clock.h"
#include "sound/sound.h"
#include "script/scene.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

ShowOptions showOptionsFromEnvironment() {
    ShowOptions options;
    const char* audio = std::getenv("VELORIN_AUDIO");
    options.silentMusic = audio && std::strcmp(audio, "none") == 0;
    if (const char* seed = std::getenv("VELORIN_SEED")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(seed, &end, 10);
        if (*seed >= '0' && *seed <= '9' && *end == '\0' && errno == 0 && value <= 0xFFFFFFFFull) {
            options.seedGiven = true;
            options.seed = unsigned(value);
        } else {
            std::fprintf(stderr, "velorin: VELORIN_SEED=%s is not a seed (0 to 4294967295); ignored\n", seed);
        }
    }
    return options;
}

ShowOptions recordingOptions(bool seedGiven, unsigned seed) {
    ShowOptions options;
    options.silentMusic = true;
    options.virtualClock = true;
    options.seedGiven = seedGiven;
    options.seed = seed;
    return options;
}

void seedShow(const ShowOptions& options) {
    if (options.virtualClock) {
        platform::useVirtualClock(true);
        platform::setVirtualTime(0);
    }
    seedRandom(options.seedGiven ? options.seed : uint32_t(std::time(nullptr)));
}

namespace {
// On the thread that opened (or failed to open) the sound device, while the show starts.
void reportSoundDevice(bool opened) {
    if (!opened) std::fprintf(stderr, "velorin: no sound device could be opened; the music plays silently\n");
}
// On the same thread, whenever the device is lost or heard again later in the show.
void reportSoundChange(bool opened) {
    if (opened)
        std::fprintf(stderr, "velorin: the sound device is open; the music is heard from where the show has got to\n");
    else
        std::fprintf(stderr, "velorin: the sound device was lost; the music plays silently until it opens again\n");
}
}  // namespace

void startShowMusic(const ShowOptions& options) {
    startMusic(musicFile, options.silentMusic ? MusicOutput::Silent : MusicOutput::Device);
    if (!options.silentMusic) {
        whenMusicOutputChanges(reportSoundChange);
        whenMusicOutputKnown(reportSoundDevice);
    }
    // A level the decoder has not reached yet reads 0: under the virtual clock a frame
    // may be drawn long before real time would let the decoder get there.
    if (options.virtualClock) sound::length(musicStream);
}

void startShow(const ShowOptions& options) {
    seedShow(options);
    startShowMusic(options);
}

bool startShowIn(int32_t width, int32_t height) {
    settings.windowWidth = settings.viewWidth = width;
    settings.windowHeight = settings.viewHeight = height;
    setProjection(width, height);
    return initialiseScene(ViewSize{width, height});
}

void stopShow() { stopMusic(); }
