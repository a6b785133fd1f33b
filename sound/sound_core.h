// sound/sound_core.h: the sound core beyond the music player's calls (sound/sound.h), for
// tests that drive it through an output of their own, for streams whose samples the
// caller decodes itself, and for the page's test hook.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/sound_output.h"
#include "sound/sound.h"

namespace sound {

// init() with the output chosen by the caller instead of the null or the device output,
// opened on the calling thread; falls back to the null output when it does not open.
// Tests drive the core with it.
bool initWithOutput(platform::sound::Output& output, int device, uint32_t rate);
// init() as it opens a device: the core starts on the null output at once and `output`
// opens on the opening thread, then is switched to (or, when it does not open, the core
// stays on the null output and tries it again every half second). init() of a device is
// this with platform::sound::deviceOutput().
bool initOpeningLater(platform::sound::Output& output, int device, uint32_t rate);
// Returns once the output given to initOpeningLater has been switched to or has failed
// to open (the settled call, if any, has been made by then); at once when nothing is
// opening; after two seconds at most, when the device does not answer.
void waitForOpening();

// Streams whose samples the caller decodes itself and hands over (tests that need the
// decoder to be exactly as far as they say). They play and read levels like any stream;
// length() of one is what it was given.
StreamId createStreamFromSamples(uint32_t rate);  // 0 for rate 0 or when no id is free
// The stream's next frames, interleaved stereo s16; false for id 0, a stream with a
// decoder of its own, one already ended, or when the tables are full.
// The ring holds SampleRing::kFrames frames: false, with nothing taken, also for frames
// that would overwrite some the mixing thread has not taken yet.
bool appendSamples(StreamId stream, const int16_t* interleavedStereo, size_t frames);
bool endSamples(StreamId stream);  // no more frames: the stream ends where they end

// The first playing stream, 0 when none plays (the page's test reads its meter).
StreamId playingStream();

}  // namespace sound
