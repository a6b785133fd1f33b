// The show's music over sound/sound.h. Whatever fails, the show goes on, silent, and
// the level reads what the back end gives (0 without a stream); a music file that cannot
// be played is named in one line, with why.
#include "audio/music_player.h"

#include "sound/sound.h"

#include <cstdio>
#include <string>

uint32_t musicStream = 0;

void startMusic(const char* file, MusicOutput output) {
    namespace sound = platform::sound;
    sound::init(output == MusicOutput::Silent ? 0 : -1, 44100);
    std::string whyNot;
    musicStream = sound::createStreamFromFile(file, &whyNot);
    // The one word about the music: the show plays on without it, as it would without
    // a sound device, but the pictures then have no music to follow.
    if (musicStream == 0) std::fprintf(stderr, "velorin: %s: %s; the show plays without music\n", file, whyNot.c_str());
    sound::start();
    sound::play(musicStream);
}

bool musicIsSilent() { return platform::sound::playsSilently(); }

void whenMusicOutputKnown(void (*known)(bool deviceOpened)) { platform::sound::whenOutputSettled(known); }

void whenMusicOutputChanges(void (*changed)(bool deviceOpened)) { platform::sound::whenOutputChanges(changed); }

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
