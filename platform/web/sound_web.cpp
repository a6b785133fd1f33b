// Music in a page: the browser decodes each MP3 file before the program starts (into the
// page's store, platform/web/page.h) and Web Audio plays it; the level reads the decoded
// samples at the playback position through the same level table as every back end
// (platform/sound_tables.h), so it keeps the desktop's scale.
//
// Playback position: with an audio context, the audio clock less the latency the context
// reports for its output, from the moment play() started the stream on it. The audio
// clock moves in steps of a rendering quantum, so level() reads it at most once every few
// milliseconds and carries it on with the platform clock in between; it never costs more
// than a clock reading and a table read. Without a context (none could be made, or the
// program asked for silence) the stream plays silently on the platform clock, virtual
// clock included, exactly as sound.h says. A context that stops running under the show
// (its output gone, the browser suspending it) hands the streams over to the platform
// clock from where they were heard, so the pictures go on following the music.
//
// Missing: more than one stream heard at once is fine for Web Audio, but the one-stream
// program never asks for it; seeking, looping and volume are not offered by sound.h.
#include "platform/sound.h"
#include "platform/clock.h"
#include "platform/sound_tables.h"
#include "platform/web/page.h"

#include <emscripten.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace platform::sound {
namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000ull;
// How long a reading of the audio clock is carried on by the platform clock.
constexpr uint64_t kAudioClockReadEvery = 4000000ull;

struct Stream {
    Stream(StreamId streamId, uint32_t streamRate) : id(streamId), rate(streamRate), levels(streamRate) {}
    StreamId id;
    uint32_t rate;
    LevelTable levels;
    std::string path;
    uint64_t frames = 0;
    bool playing = false;
    uint64_t playNanoseconds = 0;  // silent: the platform clock at play()
    double startSeconds = 0;       // heard: the audio clock at play()
};

struct Core {
    bool initialised = false;
    bool heard = false;  // an audio context plays the streams
    std::array<std::unique_ptr<Stream>, 16> slots;
    StreamId nextId = 1;
    // The last reading of the audio clock and when it was taken.
    double audioSeconds = 0;
    uint64_t audioReadAt = 0;
    bool audioRead = false;
};
Core core;

Stream* find(StreamId id) {
    if (id == 0) return nullptr;
    Stream* s = core.slots[id % core.slots.size()].get();
    return s && s->id == id ? s : nullptr;
}

StreamId freeId() {
    for (size_t tries = 0; tries < 2 * core.slots.size(); ++tries) {
        const StreamId candidate = core.nextId++;
        if (core.nextId == 0) core.nextId = 1;
        if (candidate != 0 && !core.slots[candidate % core.slots.size()]) return candidate;
    }
    return 0;
}

// Reads the audio clock at most once every kAudioClockReadEvery; false once the context
// has stopped.
bool readAudioClock(uint64_t now) {
    if (core.audioRead && now - core.audioReadAt < kAudioClockReadEvery) return true;
    const double reading = velorin_page_audio_heard();
    if (reading < 0) return false;
    core.audioSeconds = reading;
    core.audioReadAt = now;
    core.audioRead = true;
    return true;
}

// The audio clock carried on by the platform clock since it was last read.
double audioClock(uint64_t now) {
    if (!core.audioRead) return 0;
    return core.audioSeconds + double(now - core.audioReadAt) / double(kNanosecondsPerSecond);
}

uint64_t silentPosition(const Stream& s, uint64_t now) {
    if (now <= s.playNanoseconds) return 0;
    const uint64_t elapsed = now - s.playNanoseconds;
    return elapsed / kNanosecondsPerSecond * s.rate + elapsed % kNanosecondsPerSecond * s.rate / kNanosecondsPerSecond;
}

// The audio context has stopped: every playing stream goes on silently, on the platform
// clock, from where it was last heard.
void continueSilently(uint64_t now) {
    for (auto& slot : core.slots) {
        if (!slot || !slot->playing) continue;
        const double heardSeconds = audioClock(now) - slot->startSeconds;
        const uint64_t heardFor = heardSeconds > 0 ? uint64_t(heardSeconds * double(kNanosecondsPerSecond)) : 0;
        slot->playNanoseconds = now > heardFor ? now - heardFor : 0;
    }
    velorin_page_audio_stop();
    core.heard = false;
}

uint64_t position(const Stream& s) {
    const uint64_t now = monotonicNanoseconds();
    if (core.heard) {
        if (readAudioClock(now)) {
            const double seconds = audioClock(now) - s.startSeconds;
            return seconds > 0 ? uint64_t(seconds * double(s.rate)) : 0;
        }
        continueSilently(now);
    }
    return silentPosition(s, now);
}

}  // namespace

bool init(int device, uint32_t outputRate) {
    if (core.initialised) return true;
    core.heard = device != 0 && velorin_page_audio_open() != 0;
    core.initialised = true;
    core.audioRead = false;
    return true;
}

bool playsSilently() { return !core.heard; }

// The page's audio context answers at once, so whether it is heard is known by init.
void whenOutputSettled(SettledCall settled) {
    if (settled && core.initialised) settled(core.heard);
}

StreamId createStreamFromFile(const char* path) {
    uint32_t rate = 0, frames = 0;
    if (!path || !velorin_page_sound_info(path, &rate, &frames) || rate == 0 || frames == 0) return 0;
    const StreamId id = freeId();
    if (id == 0) return 0;
    auto s = std::make_unique<Stream>(id, rate);
    s->path = path;
    s->frames = frames;
    std::vector<int16_t> samples(size_t(frames) * 2);
    velorin_page_sound_copy(path, samples.data());
    // Only the level table stays; the page keeps what it plays.
    if (!s->levels.add(samples.data(), frames)) return 0;
    core.slots[id % core.slots.size()] = std::move(s);
    return id;
}

bool start() { return core.initialised; }

bool play(StreamId stream) {
    Stream* s = find(stream);
    if (!s || !core.initialised) return false;
    // A context that has stopped since init leaves the stream to the platform clock.
    const double started = core.heard ? velorin_page_audio_play(s->path.c_str()) : -1;
    if (started >= 0) {
        s->startSeconds = started;
        core.audioRead = false;
    } else {
        core.heard = false;
        s->playNanoseconds = monotonicNanoseconds();
    }
    s->playing = true;
    return true;
}

bool update() { return core.initialised; }

uint32_t level(StreamId stream) {
    const Stream* s = find(stream);
    if (!s || !core.initialised || !s->playing) return 0;
    const uint64_t pos = position(*s);
    if (pos >= s->frames) return 0;
    return s->levels.reading(pos);
}

bool stop() {
    if (!core.initialised) return false;
    if (core.heard) velorin_page_audio_stop();
    for (auto& s : core.slots)
        if (s) s->playing = false;
    return true;
}

bool freeStream(StreamId stream) {
    if (!find(stream)) return false;
    core.slots[stream % core.slots.size()].reset();
    return true;
}

uint64_t length(StreamId stream) {
    const Stream* s = find(stream);
    return s ? s->frames : 0;
}

bool release() {
    for (auto& s : core.slots) s.reset();
    if (!core.initialised) return false;
    if (core.heard) velorin_page_audio_stop();
    core.initialised = false;
    core.heard = false;
    return true;
}

}  // namespace platform::sound

// The test reads the meter of the playing stream as the program would, at the current
// (virtual) time.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t velorin_web_sound_level() {
    for (const auto& s : platform::sound::core.slots)
        if (s && s->playing) return platform::sound::level(s->id);
    return 0;
}
