// platform/sound_output.h: a sound output, where the sound core (sound/) is heard.
//
// An output opens a device, keeps it fed through the fill function it is handed when it
// opens, and closes it again. Everything else is the core's: the streams, their decoding
// and levels, the mixing, the resampling, keeping the music in step with the clock, and
// trying a lost device again. An output never calls the core by name.
//
// Glossary
//   output          where the streams are heard: an audio device, or nothing at all.
//   output frame    one stereo frame, interleaved signed 16-bit, at the output's rate.
//   mixing thread   the output's own audio thread, which asks for each buffer of output
//                   frames by calling Feed::fill, in the order the device plays them.
//   heard in        how long after a fill call the first frame of its buffer is heard: what
//                   the device holds in front of it. An output that knows (a sound server
//                   that says its queue's latency) says it with every buffer
//                   (OutputFormat::saysWhenHeard); for any other, OutputFormat::aheadFrames
//                   stands for it.
//   gap             the device ran dry and waited to fill up again, or runs again after
//                   run(false), since the last buffer.
//   lost            the open device has gone away: its sound server ended, it was unplugged.
//   player output   an output without a mixing thread that plays each stream itself, from
//                   its own decoded samples of the file the stream was opened from (the
//                   page, where Web Audio plays the browser's decoded buffer). It places
//                   each stream where the clock says and keeps it there (playStream,
//                   keepInStep).
//
// Threads. The calls of Output come from one thread at a time: open() and close() from
// the core's opening thread (which opens a device while the show starts, and again after
// it was lost) or the main thread, the others from the main thread. Feed::fill comes from
// the output's mixing thread alone; Feed::lost from any thread of the output's, fill's
// included. Neither waits on anything the core's callers hold: an output may call them
// with its own locks held, and may wait for its mixing thread in run() and close().
// A build without threads (the page: Emscripten without pthreads) has only outputs that
// do not mix: the null output and player outputs.
//
// Back ends: null/sound_output_null.cpp (nullOutput: silent, and the core's stand-in
// whenever no device is heard) and one device output a build (deviceOutput):
// linux/sound_output_linux.cpp, which takes pulse/sound_output_pulse.cpp (a PulseAudio
// stream) where a server answers and sdl/sound_output_sdl.cpp (an SDL2 audio device)
// where none does; win32/sound_output_waveout.cpp (waveOut); web/sound_output_web.cpp
// (Web Audio, a player output).
#pragma once
#include <cstdint>

namespace platform::sound {

// The core's stream ids, as a player output is given them.
using StreamId = uint32_t;

// When the buffer being filled is heard, as an output that saysWhenHeard tells it; an
// output that does not passes {}.
struct BufferTime {
    uint64_t heardInNanoseconds = 0;  // after the fill call
    bool afterGap = false;            // the first buffer after a gap (or the first of all)
};

// What the core hands an output when it opens. Plain functions: there is one core.
struct Feed {
    // Mixing thread, once per buffer in the order the device plays them: fills all of
    // `frames` output frames with every playing stream, silence where none has samples
    // ready. Never called with more than OutputFormat::bufferFrames, nor before run(true).
    void (*fill)(int16_t* interleavedStereo, uint32_t frames, const BufferTime& time) = nullptr;
    // Any thread of the output's: the open device is gone. The core then closes the output
    // and opens it again (every half second until it opens); meanwhile the music plays
    // silently on the clock. Once for each opening is enough; more do no harm.
    void (*lost)() = nullptr;
};

// What an output opened with.
struct OutputFormat {
    uint32_t rate = 0;          // output frames a second, of the output's clock
    uint32_t bufferFrames = 0;  // the most frames fill is asked for at once (0: no mixing thread)
    bool mixes = false;         // it has a mixing thread, which calls Feed::fill
    // How long after fill returns a buffer its first frame is heard, in output frames, for
    // an output that does not say it: what the device holds in front of it. 0 means one
    // buffer (bufferFrames).
    uint32_t aheadFrames = 0;
    bool saysWhenHeard = false; // its fill calls tell when each buffer is heard (BufferTime)
    bool playsStreams = false;  // a player output (no mixing thread): see Output::playStream
};

class Output {
public:
    virtual ~Output() = default;
    // device: -1 the default, n > 0 the n-th the system lists; rate: the rate asked for,
    // which the output may not give (`opened` says what it gives). False, with nothing
    // left open and `feed` not kept, when no device opens. Once open it stays silent,
    // without calling fill, until run(true). A device that does not answer may hold this
    // call for as long as it likes: the core has left it to a thread of its own.
    virtual bool open(int device, uint32_t rate, const Feed& feed, OutputFormat& opened) = 0;
    // true: playing, the mixing thread asks for buffers; false: silent, what the device
    // holds is dropped, and the first buffer after run(true) again starts after a gap.
    virtual void run(bool running) = 0;
    // After every stream is gone: fill and lost are never called again. It returns within
    // about half a second even when the device does not answer (a sound server that has
    // stopped): the device is then left to a thread of its own, whose late fill calls the
    // core ignores.
    virtual void close() = 0;

    // A player output only; all on the main thread. run(false) and close() end every
    // stream it plays. Streams already playing when the core switches to it go on silently
    // on the clock.
    // playStream: starts the stream opened from the file `source`, which has `rate` frames
    // a second, as soon as it can be heard; sets `origin` to the nanosecond of the platform
    // clock at which its frame 0 is heard (at or after the `origin` it is given, the time
    // of the call). A stream it already plays starts again. One that cannot be heard for
    // the moment (a device that has stopped) may take the stream all the same and start
    // it, where the clock has got to, once it can. False when it cannot play it at all
    // (no source: a stream fed by the caller; a file it does not have): the stream then
    // plays silently on the clock from the time of the call.
    virtual bool playStream(StreamId, const char* /*source*/, uint32_t /*rate*/, uint64_t& /*origin*/) {
        return false;
    }
    virtual void endStream(StreamId) {}  // the stream is no longer heard
    // Once per frame: every stream it plays is still heard where the clock says (it is
    // placed there again after the output has fallen behind, or runs again).
    virtual void keepInStep() {}
};

Output& nullOutput();    // always there, opens at once and cannot fail: silent playback
Output* deviceOutput();  // this build's device output; nullptr when it has none

}  // namespace platform::sound
