// The show's music over platform/sound.h. No result is examined: whatever fails, the
// show goes on, silent, and the level reads what the back end gives (0 without a stream).
#include "audio/music_player.h"

#include <cstdlib>
#include <cstring>

#include "platform/sound.h"

uint32_t musicStream = 0;

namespace {

// VELORIN_AUDIO=none plays the music silently on the platform clock (device 0): the level
// still follows the music, exactly, under the virtual clock. Tests and the video capture
// use it; so can anyone who wants the show without sound.
int chosenDevice() {
    const char* choice = std::getenv("VELORIN_AUDIO");
    return choice && std::strcmp(choice, "none") == 0 ? 0 : -1;
}

}  // namespace

void startMusic(const char* file) {
    namespace sound = platform::sound;
    sound::init(chosenDevice(), 44100);
    musicStream = sound::createStreamFromFile(file);
    sound::start();
    sound::play(musicStream);
}

void updateMusic() { platform::sound::update(); }

namespace {
LevelReading levelReading = nullptr;
}

int32_t musicLevel() {
    uint32_t reading = levelReading ? levelReading() : platform::sound::level(musicStream);
    return levelQuotient(reading);
}

void setLevelReading(LevelReading reading) { levelReading = reading; }

void stopMusic() {
    namespace sound = platform::sound;
    sound::stop();
    sound::freeStream(musicStream);
    sound::release();
    // The id is dead now; a later call must not reach a stream that reuses it.
    musicStream = 0;
}
