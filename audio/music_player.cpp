// The show's music over the sound core (sound/sound.h). Whatever fails, the show goes on,
// silent, and the level reads what the core gives (0 without a stream); a music file that
// cannot be played is named in one line, with why.
#include "audio/music_player.h"

#include "sound/sound.h"

#include <cstdio>
#include <string>

uint32_t musicStream = 0;

void startMusic(const char* file, MusicOutput output) {
    sound::init(output == MusicOutput::Silent ? 0 : -1, 44100);
    std::string whyNot;
    musicStream = sound::createStreamFromFile(file, &whyNot);
    // The one word about the music: the show plays on without it, as it would without
    // a sound device, but the pictures then have no music to follow.
    if (musicStream == 0) std::fprintf(stderr, "velorin: %s: %s; the show plays without music\n", file, whyNot.c_str());
    sound::start();
    sound::play(musicStream);
}

bool musicIsSilent() { return sound::playsSilently(); }

void whenMusicOutputKnown(void (*known)(bool deviceOpened)) { sound::whenOutputSettled(known); }

void whenMusicOutputChanges(void (*changed)(bool deviceOpened)) { sound::whenOutputChanges(changed); }

void updateMusic() { sound::update(); }

namespace {
LevelReading levelReading = nullptr;
}

int32_t musicLevel() {
    uint32_t reading = levelReading ? levelReading() : sound::level(musicStream);
    return levelQuotient(reading);
}

void setLevelReading(LevelReading reading) { levelReading = reading; }

void stopMusic() {
    sound::stop();
    sound::freeStream(musicStream);
    sound::release();
    // The id is dead now; a later call must not reach a stream that reuses it.
    musicStream = 0;
}
