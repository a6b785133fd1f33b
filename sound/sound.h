// sound/sound.h: the sound core, as the music player (audio/music_player.h) sees it:
// the nine calls that stand for the audio library (init, createStreamFromFile, start,
// play, update, level, stop, freeStream, release), and four more: what the show says
// about the device (playsSilently, whenOutputSettled, whenOutputChanges) and how long a
// stream is, for tests and tools (length).
//
// Glossary
//   stream             one MP3 file opened for playback, named by a non-zero id.
//   playback position  the sample frame of the stream that is being heard now: the time
//                      since it started playing on the platform clock (platform/clock.h),
//                      virtual clock included, times the stream's rate, whatever the
//                      output does. A device is kept in step with it; without one the
//                      stream plays silently all the same.
//   level              the peak absolute sample value of both channels over the 20 ms
//                      that end at the playback position, scaled so that full scale
//                      (1.0) reads 512 x 25600. 0 when nothing plays.
//   opening            init() of a device returns at once: the device opens on a thread
//                      of its own (probing for one can take a tenth of a second or more),
//                      and meanwhile the streams play silently on the platform clock.
//                      Once it is open, each playing stream is heard from the playback
//                      position reached, without a jump in the position. One that does
//                      not answer is given up on after a moment, never waited for.
//   coming back        a device that did not open, or that is lost while the music plays
//                      (its sound server goes away, it is unplugged), is tried again in
//                      the background twice a second, the music playing silently on the
//                      clock meanwhile; once it opens, each playing stream is heard again
//                      from where the clock has got to.
//
// The core, sound_core.cpp, is the same on every platform: streams decoded through the
// platform's MP3 reader (platform/mp3_reader.h), on threads of their own where the build
// has threads, their level tables, the mixing and the resampling. It plays through one
// output (platform/sound_output.h): the build's audio device (PulseAudio or SDL2 on
// Linux, waveOut on Windows, Web Audio in a page), or the null output, silent playback.
// Device 0 asks for silent playback outright; so does a device that does not open.
//
// On failure nothing bad happens: a missing, empty, truncated or non-MP3 file gives no
// stream (id 0), and nothing is written anywhere (the caller is told why, and says it if
// it will); every call accepts id 0 and does nothing with it; level() of it is 0.
#pragma once
#include <cstdint>
#include <string>

namespace sound {

using StreamId = uint32_t;

bool init(int device, uint32_t outputRate);    // once, before any stream; device -1 = default, 0 = silent
// Opens and checks the file; decodes as it plays. 0 when it cannot be played, with why in
// `whyNot` when one is given: words that follow the file's name in a line ("cannot be
// opened (No such file or directory)", "empty", "a WAV file, not MP3", "no audio in it").
StreamId createStreamFromFile(const char* path, std::string* whyNot = nullptr);
bool start();                                  // output running
bool play(StreamId stream);                    // playback starts now and runs by itself
bool update();                                 // once per frame; keeps nothing waiting on the caller
uint32_t level(StreamId stream);               // lock-free, cheap: called 1,200 times a frame
bool stop();                                   // output stops
bool freeStream(StreamId stream);              // releases the stream
bool release();                                // releases the output
bool playsSilently();                          // after init: no device is heard (asked for, none opened, or still opening)

// After init: `settled` is called once, as soon as it is known whether a device opened:
// on the thread that opens it, or at once on the calling thread when that is already
// known (device 0 and failed openings give false). A later call replaces an earlier one
// not yet made; release() drops it.
using SettledCall = void (*)(bool deviceOpened);
void whenOutputSettled(SettledCall settled);

// After init of a device: `changed` is called, on the thread that opens it, whenever the
// device is heard again after the settled call (true: it opened after all, or again
// after it was lost) or has been lost (false: the sound server went away, the device was
// unplugged; the music plays on silently on the clock meanwhile). release() drops it.
using ChangeCall = void (*)(bool deviceOpened);
void whenOutputChanges(ChangeCall changed);

// For tests and tools that need the decoding to have reached a point: the stream's
// length in sample frames at its own rate, waiting (on this thread) until the decoder
// has reached the end of the file. 0 for id 0.
uint64_t length(StreamId stream);

}  // namespace sound
