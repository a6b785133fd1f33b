// platform/sound_output.h: what the sound core (sound_core.cpp, which implements
// sound/sound.h) and its output back ends say to each other. Private to the platform
// layer; tests use it to drive the core through an output of their own.
//
// Glossary
//   output          where the streams are heard: an audio device, or nothing at all.
//   output frame    one stereo frame at the output's rate. For an output with a mixing
//                   thread these are the frames that mix() fills, in order.
//   mixing thread   the output's own audio thread, which asks the core for each buffer of
//                   output frames by calling mix(). An output without one is silent.
//   in step         every stream plays on the platform clock (platform/clock.h); the core
//                   fills each buffer with the frames the clock says are heard when that
//                   buffer is: OutputFormat::aheadFrames after mix() is called, or when
//                   the output says (mixHeardIn). A stream joins the output there, and
//                   when the output has missed frames (its thread was held up longer
//                   than the device could play on), the core moves the music on by as
//                   many, so that it never falls behind the pictures.
//   hand-over       an output opened on the opening thread (initOpeningLater) is switched
//                   to once it is open; its first mix() takes over every playing stream
//                   where the clock has got to.
//   player output   an output without a mixing thread that plays each stream itself, from
//                   its own decoded samples of the file the stream was opened from
//                   (OutputFormat::playsStreams): the page, where Web Audio plays the
//                   browser's decoded buffer. It places each stream where the clock says
//                   and keeps it there (playStream, keepInStep).
//
// Threads
//   main     every call of sound/sound.h, and so every call of Output below.
//   opening  open() of an output given to initOpeningLater, then (with the main thread
//            locked out of the core) newResampler() for the playing streams and run();
//            after outputLost(), close(), then open() again until it opens.
//   mixing   mix(), and the calls of the Resampler that it reaches.
// A build without threads (the page: Emscripten without pthreads) has the main thread
// alone: outputs open on it, a stream's file is read through at createStreamFromFile(),
// and only the null output and player outputs can be used, since nothing could mix.
//
// Back ends: null/sound_output_null.cpp (nullOutput: silent) and one device back end
// (deviceOutput): on Linux pulse/sound_output_pulse.cpp, a PulseAudio stream, falling back
// on sdl/sound_output_sdl.cpp, an SDL2 audio device; win32/sound_output_waveout.cpp,
// waveOut, on Windows; web/sound_output_web.cpp, Web Audio (a player output), in a page.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sound/sound.h"

namespace platform::sound {

// What an output opened with.
struct OutputFormat {
    uint32_t rate = 0;          // output frames a second, of the output's clock
    uint32_t bufferFrames = 0;  // the most frames mix() is asked for at once (0: no mixing thread)
    bool mixes = false;         // it has a mixing thread
    // How long after mix() fills a buffer its first frame is heard, in output frames:
    // what the device holds in front of it. 0 means one buffer (bufferFrames).
    uint32_t aheadFrames = 0;
    bool playsStreams = false;  // a player output (no mixing thread): see Output::playStream
};

// Converts one stream's frames to the output's rate. Made on the main thread by play(),
// then used only by the mixing thread, and destroyed with the stream's playback.
class Resampler {
public:
    virtual ~Resampler() = default;
    virtual bool put(const int16_t* interleavedStereo, uint32_t frames) = 0;  // false: nothing taken
    virtual void flush() = 0;                                  // no more input: let the rest out
    virtual uint32_t available() const = 0;                    // converted frames ready
    virtual uint32_t get(int16_t* interleavedStereo, uint32_t frames) = 0;  // up to `frames`; how many
    virtual void clear() = 0;                                  // drop everything put and not yet got
};

class Output {
public:
    virtual ~Output() = default;
    // init(): device as given to init() (-1 default, n > 0 the n-th), rate wanted. False,
    // with nothing left open, when no output opens; the core then uses the null output.
    // Once open it stays silent, without calling mix(), until run(true).
    virtual bool open(int device, uint32_t rate, OutputFormat& opened) = 0;
    virtual void run(bool running) = 0;  // start(): true; stop(): false
    // play(), freeStream(), release(): between the two the mixing thread is not in mix().
    virtual void lockMixing() = 0;
    virtual void unlockMixing() = 0;
    // play(), for a stream at another rate than the output's, on an output that mixes.
    // nullptr when none can be made; play() then fails.
    virtual std::unique_ptr<Resampler> newResampler(uint32_t fromRate, uint32_t toRate) = 0;
    // release(), after every stream and resampler is gone: mix() is never called again.
    // It returns within about half a second even when the device does not answer (a
    // sound server that has stopped): the device is then left to a thread of its own.
    virtual void close() = 0;

    // A player output only; all on the main thread. run(false) and close() end every
    // stream it plays. Streams already playing when it is switched to (initOpeningLater)
    // go on silently on the clock.
    // play(): starts the stream opened from the file `source`, which has `rate` frames a
    // second, as soon as it can be heard; sets `origin` to the nanosecond of the platform
    // clock at which its frame 0 is heard (at or after the `origin` it is given, the time
    // of the call). A stream it already plays starts again. One that cannot be heard for
    // the moment (a device that has stopped) may take the stream all the same and start
    // it, where the clock has got to, once it can. False when it cannot play it at all
    // (no source: a stream fed by appendSamples; a file it does not have): the stream
    // then plays silently on the clock from the time of the call.
    virtual bool playStream(StreamId, const char* /*source*/, uint32_t /*rate*/, uint64_t& /*origin*/) {
        return false;
    }
    virtual void endStream(StreamId) {}  // freeStream(): it is no longer heard
    // update(), once per frame: every stream it plays is still heard where the clock says
    // (it is placed there again after the output has fallen behind, or run again).
    virtual void keepInStep() {}
};

Output& nullOutput();    // always there: silent playback
Output* deviceOutput();  // this build's device back end; nullptr when it has none

// The core, as the back ends see it.

// Mixing thread: fills `frames` output frames (interleaved stereo s16) with every
// playing stream, silence where none has samples ready. Called once per buffer, in the
// order the device plays them, OutputFormat::aheadFrames before the device plays it.
void mix(int16_t* out, uint32_t frames);
// mix() for an output that knows when the buffer will be heard: `heardIn` nanoseconds
// after the call (what the device holds in front of it). Its word places the streams on
// its first buffer, and again after a gap (`afterGap`: the device ran dry and waited to
// fill up again, or is running again after run(false), since the last buffer); in between
// the buffers follow each other without a break, whatever the word. Every stream is kept
// where the clock will be when each buffer is heard. An output calls one of mix() and
// this, never both.
void mixHeardIn(int16_t* out, uint32_t frames, uint64_t heardInNanoseconds, bool afterGap);

// init() with the output chosen by the caller instead of the null or the device output,
// opened on the calling thread; falls back to the null output when it does not open.
// Tests drive the core with it.
bool initWithOutput(Output& output, int device, uint32_t rate);
// init() as it opens a device: the core starts on the null output at once and `output`
// opens on the opening thread, then is switched to (or, when it does not open, the core
// stays on the null output). init() of a device is this with deviceOutput().
bool initOpeningLater(Output& output, int device, uint32_t rate);
// Returns once the output given to initOpeningLater has been switched to or has failed
// to open (the settled call, if any, has been made by then); at once when nothing is
// opening; after two seconds at most, when the device does not answer.
void waitForOpening();

// Any thread, the output's own included (from within mix() too): the open output's
// device is gone (its sound server went away, it was unplugged). The opening thread of
// initOpeningLater then switches the core to silent playback on the clock, closes the
// output and opens it again, and again every half second until it opens. Once for each
// opening of the output is enough. An output given to initWithOutput is not opened again.
void outputLost();

// While one lives, no output is opened or closed on the opening thread: made, it waits
// for the first opening and for one under way (two seconds at most, when the device does
// not answer), and no further try starts until it is gone. For a thread about to fork:
// SDL's message boxes fork their process, and a fork while another thread is inside the
// dynamic loader (SDL loads its audio drivers as it opens) leaves the child holding the
// loader's lock for good.
class OpeningHold {
public:
    OpeningHold();
    ~OpeningHold();
    OpeningHold(const OpeningHold&) = delete;
    OpeningHold& operator=(const OpeningHold&) = delete;
};

// Streams whose samples the caller decodes itself and hands over (a back end whose
// decoding happens elsewhere, tests that need the decoder to be exactly as far as they
// say). They play and read levels like any stream; length() of one is what it was given.
StreamId createStreamFromSamples(uint32_t rate);  // 0 for rate 0 or when no id is free
// The stream's next frames, interleaved stereo s16; false for id 0, a stream with a
// decoder of its own, one already ended, or when the tables are full.
// The ring holds SampleRing::kFrames frames: false, with nothing taken, also for frames
// that would overwrite some the mixing thread has not taken yet.
bool appendSamples(StreamId stream, const int16_t* interleavedStereo, size_t frames);
bool endSamples(StreamId stream);  // no more frames: the stream ends where they end

// The first playing stream, 0 when none plays: for a back end's own test hooks (the page
// reads the meter of the music through it).
StreamId playingStream();

}  // namespace platform::sound
