// The sound core: streams, their decoding, the level reading, the mixing and the
// resampling, whatever the output (platform/sound_output.h). The MP3 reader
// (platform/mp3_reader.h) decodes each stream on threads of its own.
//
// Every playing stream runs on the platform clock (platform/clock.h): its position is the
// time since it started playing times its rate, whatever the output does. The level reads
// that position, and an output that mixes is kept in step with it: a stream joins the
// output where the clock says it is by then, and after a gap in the output (its thread
// held up, a sound server that stalled) the music goes on where the clock has got to,
// not where it stopped. So the pictures and the music never drift apart, and the level
// goes on with the clock when the output stops taking samples.
//
// Threads
//   main     every call of sound/sound.h and sound/sound_core.h.
//   scanner  one per stream opened from a file: decodes the whole file once, quickly, into
//            the level table, then ends. length() waits for it.
//   decoder  one per stream opened from a file: decodes it again, into the stream's
//            sample ring, keeping a few seconds ahead of where it is played and no more,
//            so that a stream's memory does not grow with the file.
//   mixing   the output's audio thread, in fillBuffer(), while an output that mixes is
//            open; deviceLost() from it or another thread of the output's.
//   opening  init() of a device: opens it (which can take a good tenth of a second of
//            probing sound servers) while the main thread goes on, the streams playing
//            on the platform clock meanwhile; then switches the core over to it. It stays
//            until release(): when the output says its device is lost (Feed::lost), it
//            switches the core back to silent playback, closes the device and opens it
//            again, and while no device opens (at start or after a loss) it tries again
//            every kRetry, each time handing the streams over where the clock has got to.
// A stream fed by appendSamples has the main thread as its only writer instead.
// A build without threads (kThreads false: the page, which has no pthreads and would
// abort on starting one) starts none of them: the output opens on the main thread within
// init(), a stream's file is read through for its level table within
// createStreamFromFile() (the page's files are decoded before the program starts, so
// that is a copy), and no sample ring is fed, since no output there mixes: the streams
// are heard through a player output (platform/sound_output.h) or not at all.
//
// Locks. Nothing the mixing thread or level() reads ever moves (sound/sound_tables.h).
// fillBuffer() runs under the mixing lock, which the main thread takes only for moments,
// to change what it reads (play(), freeStream(), release(), a switch of output); level()
// takes no lock. The control calls and the opening thread's switch take the control lock,
// and call the output under it, never under the mixing lock; the watch has a lock of its
// own, which deviceLost() takes alone.
//
// No call waits on a sound server for long: a device that does not answer when it is
// opened or closed is left behind (its thread given up) after a short wait, and the music
// plays on silently on the platform clock.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mp3_reader.h"
#include "platform/sound_output.h"
#include "sound/linear_resampler.h"
#include "sound/sound.h"
#include "sound/sound_core.h"
#include "sound/sound_tables.h"

namespace sound {
namespace {

using platform::monotonicNanoseconds;
using platform::sound::BufferTime;
using platform::sound::Feed;
using platform::sound::Output;
using platform::sound::OutputFormat;

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

constexpr uint64_t kUnknown = ~uint64_t(0);
constexpr uint64_t kNanosecondsPerSecond = 1000000000ull;

// The decoder keeps the ring this far ahead of the playback position at most, leaving the
// rest of the ring behind the position for a mixing thread that has fallen behind it.
constexpr uint64_t kDecodeAheadFrames = SampleRing::kFrames / 2;

// After a gap in the output, how far behind the clock the output must have fallen, and
// for how long without catching up, before the music is moved on to the clock. A thread
// that is only late (on a busy machine, often) wakes up to a device that still holds
// enough to play and catches up within a buffer or two; the device's queue must have run
// dry for the shortfall to last a whole second.
constexpr uint64_t kGapNanoseconds = 30'000'000;
constexpr uint64_t kGapLastsNanoseconds = 1'000'000'000;
constexpr uint64_t kSettlingNanoseconds = 500'000'000;

// How long a control call waits for a device's thread before giving it up.
constexpr auto kDeviceWait = std::chrono::milliseconds(500);
// How long waitForOpening() waits for a device that does not answer.
constexpr auto kOpeningWait = std::chrono::milliseconds(2000);
// How long after a failed opening, or the loss of the device, it is opened again. A
// failed try costs a few milliseconds of processor time (libpulse finding no server,
// SDL probing its drivers).
constexpr auto kRetry = std::chrono::milliseconds(500);

// The frames a stream is mixed from at a time, on their way into its resampler.
constexpr size_t kPullFrames = 1024;

// Frames of `rate` in `units` of a clock of `unitRate`, rounded down; split so that
// nanoseconds times a rate cannot overflow.
uint64_t convert(uint64_t units, uint64_t unitRate, uint64_t rate) {
    return units / unitRate * rate + units % unitRate * rate / unitRate;
}

struct Stream {
    explicit Stream(uint32_t streamRate) : rate(streamRate), levels(streamRate) {}

    StreamId id = 0;
    const uint32_t rate;
    SampleRing samples;
    LevelTable levels;
    std::atomic<uint64_t> endFrame{kUnknown};   // the length, once the level writer is done
    std::atomic<uint64_t> ringEnd{kUnknown};    // the same, once the sample writer is done
    std::atomic<uint64_t> consumed{0};          // mixing thread: the next frame it will take

    // From a file: the scanner and the decoder each own a reader of their own.
    std::string source;  // the file, for a player output
    std::unique_ptr<platform::mp3::Reader> scanReader;
    std::unique_ptr<platform::mp3::Reader> decodeReader;
    std::thread scanner;
    std::thread decoder;
    std::atomic<bool> cancel{false};
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool scanned = false;

    std::atomic<bool> playing{false};
    // The nanosecond of the platform clock at which frame 0 is heard.
    std::atomic<uint64_t> origin{kUnknown};

    // Under the mixing lock.
    bool joinPending = false;   // the next buffer places the stream where the clock says
    bool startsFresh = false;   // ... by moving its origin to that buffer (a new play())
    uint64_t nextFrame = 0;     // next stream frame to hand to the output
    bool flushed = false;
    std::unique_ptr<LinearResampler> resampler;  // only when the stream's rate is not the output's

    bool fed() const { return scanReader == nullptr; }
    bool levelsDone() const { return endFrame.load(std::memory_order_acquire) != kUnknown; }
};

// The output the control calls go to. The opening thread changes it.
struct Session {
    Output* output = nullptr;  // nullptr until init()
    OutputFormat format;
    bool running = false;      // start() called and stop() not since
};

// The mixing thread's watch on an output that does not say when its buffers are heard:
// how far ahead of the platform clock it has handed out frames. That lead stays steady
// while the output keeps up, and drops for good when the output has missed frames
// (silence was heard in their place).
struct Pace {
    bool started = false;
    uint64_t startedAt = 0;     // ns
    uint64_t handed = 0;        // output frames handed out, those skipped over included
    int64_t steadyLead = 0;     // the largest lead seen
    bool behind = false;
    uint64_t behindSince = 0;   // ns
    int64_t leastShortfall = 0; // since then
};

// For an output that says when each buffer is heard: when the next buffer will be, going
// on from the last without a break. The output's word places the first buffer, and again
// the first after a gap; in between nothing it says moves the music, since a sound
// server's word on a buffer written just after another can lag behind what was written.
struct Timeline {
    bool started = false;
    uint64_t next = 0;  // ns
};

// What fillBuffer() works with, for the output the core runs on now.
struct Mixer {
    OutputFormat format;
    std::vector<int16_t> mixBuffer;   // one stream's frames before they are added
    std::vector<int16_t> pullBuffer;  // frames on their way into a resampler
    Pace pace;
    Timeline timeline;
};

// The device being opened (and opened again) on a thread of its own, and what became of
// it.
struct Opening {
    Output* device = nullptr;
    bool settled = true;             // the first try opened and switched to, failed, or never asked for
    bool opened = false;
    bool abandoned = false;          // release() came first: close it again
    bool finished = true;            // the opening thread has nothing left to do
    SettledCall whenSettled = nullptr;
    ChangeCall whenChanged = nullptr;
};

// What the opening thread waits on between tries: a loss the output reports, or release().
struct Watch {
    uint64_t generation = 0;  // the opening thread that may go on (0: none); any other ends
    bool lost = false;        // the open device is gone
};

constexpr size_t kSlots = 16;

struct State {
    std::mutex control;
    Session session;                       // control lock
    Opening opening;                       // control lock
    uint64_t openingGeneration = 0;        // control lock: which opening; a thread given up on leaves the next alone
    std::condition_variable openingDone;   // with the control lock: settled or finished changed
    std::thread openingThread;             // main thread

    // The streams, reached without a lock (an id's slot is id % kSlots); the main thread
    // writes them.
    std::array<std::atomic<Stream*>, kSlots> slots{};
    StreamId nextId = 1;                   // main thread

    std::mutex mixing;
    Mixer mixer;                           // mixing lock
    // Whether an output that mixes has taken over from the null output's silence: set by
    // the first buffer filled on it.
    std::atomic<bool> deviceHeard{false};
    // Whether fillBuffer() may reach the streams: cleared before the output is closed, so
    // that a mixing thread that outlives a close given up on (see Output::close) finds
    // nothing.
    std::atomic<bool> mixingAllowed{false};

    // A lock of its own, never the control lock: an output reports its loss from its
    // mixing thread, which may be waiting for the mixing lock that the main thread takes
    // under the control lock.
    std::mutex watchMutex;
    std::condition_variable watchChanged;
    Watch watch;
};

// Never destroyed: an opening thread that release() gave up on (a sound server that does
// not answer, a try that takes its time) may still use it while the exit handlers run,
// and is left to end with the process.
State& state = *new State;

void fillBuffer(int16_t* out, uint32_t frames, const BufferTime& time);
void deviceLost();
constexpr Feed kFeed{fillBuffer, deviceLost};

Stream* find(StreamId id) {
    if (id == 0) return nullptr;
    Stream* s = state.slots[id % kSlots].load(std::memory_order_acquire);
    return s && s->id == id ? s : nullptr;
}

// Main thread: an id whose slot is free, or 0.
StreamId freeId() {
    for (size_t tries = 0; tries < 2 * kSlots; ++tries) {
        const StreamId candidate = state.nextId++;
        if (state.nextId == 0) state.nextId = 1;
        if (candidate != 0 && !state.slots[candidate % kSlots].load(std::memory_order_relaxed)) return candidate;
    }
    return 0;
}

// Where a stream is on the platform clock at `now`: the frame heard then.
uint64_t position(const Stream& s, uint64_t now) {
    const uint64_t origin = s.origin.load(std::memory_order_acquire);
    if (origin == kUnknown || now <= origin) return 0;
    return convert(now - origin, kNanosecondsPerSecond, s.rate);
}

void markLevelsDone(Stream& s, uint64_t frames) {
    s.endFrame.store(frames, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(s.doneMutex);
        s.scanned = true;
    }
    s.doneSignal.notify_all();
}

// Scanner thread: the level table for the whole file.
void scan(Stream& s) {
    constexpr size_t kStepFrames = 4096;
    std::vector<int16_t> buffer(2 * kStepFrames);
    uint64_t frames = 0;
    while (!s.cancel.load(std::memory_order_relaxed)) {
        const size_t got = s.scanReader->read(buffer.data(), kStepFrames);
        if (got == 0) break;
        frames += got;
        if (!s.levels.add(buffer.data(), got)) break;
    }
    s.scanReader->close();
    markLevelsDone(s, frames);
}

// Decoder thread: the samples, a little ahead of where the stream is played. Ahead of
// the mixing thread's next frame, or of the clock's position when nothing mixes (or the
// mixing thread has stopped taking frames), by kDecodeAheadFrames at most.
void decode(Stream& s) {
    constexpr size_t kStepFrames = 4096;
    std::vector<int16_t> buffer(2 * kStepFrames);
    while (!s.cancel.load(std::memory_order_relaxed)) {
        const uint64_t written = s.samples.written();
        const uint64_t clock = position(s, monotonicNanoseconds());
        const uint64_t floor = std::max(s.consumed.load(std::memory_order_relaxed),
                                        clock > kDecodeAheadFrames / 2 ? clock - kDecodeAheadFrames / 2 : 0);
        if (written >= floor + kDecodeAheadFrames) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const size_t got = s.decodeReader->read(buffer.data(), kStepFrames);
        if (got == 0) break;
        s.samples.write(buffer.data(), got);
    }
    s.decodeReader->close();
    s.ringEnd.store(s.samples.written(), std::memory_order_release);
}

void destroy(Stream* s) {
    s->cancel.store(true, std::memory_order_relaxed);
    if (s->scanner.joinable()) s->scanner.join();
    if (s->decoder.joinable()) s->decoder.join();
    delete s;
}

StreamId install(std::unique_ptr<Stream> s) {
    const StreamId id = freeId();
    if (id == 0) return 0;
    s->id = id;
    if (s->scanReader && !kThreads) {
        scan(*s);
    } else if (s->scanReader) {
        try {
            s->scanner = std::thread(scan, std::ref(*s));
            s->decoder = std::thread(decode, std::ref(*s));
        } catch (const std::system_error&) {
            s->cancel.store(true, std::memory_order_relaxed);
            if (s->scanner.joinable()) s->scanner.join();
            return 0;
        }
    }
    state.slots[id % kSlots].store(s.release(), std::memory_order_release);
    return id;
}

// Main thread: no stream is reachable by the mixing thread once this returns.
void waitForMixingToLetGo() { std::lock_guard<std::mutex> lock(state.mixing); }

// --- Mixing ------------------------------------------------------------------------------

// Mixing thread: `count` frames of the stream from `from` into out, silence for any the
// decoder has not written yet (or has already overwritten): the stream keeps its time
// either way. How many of them the stream still had: fewer only at its end.
uint32_t takeFrames(const Stream& s, uint64_t from, int16_t* out, uint32_t count) {
    const uint64_t end = s.ringEnd.load(std::memory_order_acquire);
    if (end != kUnknown) count = uint32_t(std::min<uint64_t>(count, end > from ? end - from : 0));
    bool overwritten = false;
    const size_t got = s.samples.read(from, out, count, overwritten);
    std::memset(out + 2 * got, 0, size_t(count - got) * 2 * sizeof(int16_t));
    return count;
}

// Mixing thread: up to `frames` frames of the stream into out at the output's rate.
uint32_t pull(Stream& s, int16_t* out, uint32_t frames) {
    if (!s.resampler) {
        const uint32_t got = takeFrames(s, s.nextFrame, out, frames);
        s.nextFrame += got;
        return got;
    }
    int16_t* in = state.mixer.pullBuffer.data();
    const uint32_t chunk = uint32_t(state.mixer.pullBuffer.size() / 2);
    while (s.resampler->available() < frames && !s.flushed) {
        const uint32_t got = takeFrames(s, s.nextFrame, in, chunk);
        if (got == 0) {
            s.resampler->flush();
            s.flushed = true;
            break;
        }
        if (!s.resampler->put(in, got)) break;
        s.nextFrame += got;
    }
    return s.resampler->get(out, frames);
}

// Mixing thread: the stream goes on from stream frame `frame`, whatever was on its way.
void moveTo(Stream& s, uint64_t frame) {
    s.nextFrame = frame;
    s.flushed = false;
    if (s.resampler) s.resampler->clear();
}

// Mixing thread, at the start of each buffer: output frames the output has missed for
// good (0 while it keeps up). See Pace.
uint64_t missedFrames(uint64_t now, uint32_t rate) {
    Pace& pace = state.mixer.pace;
    if (!pace.started) {
        pace = {};
        pace.started = true;
        pace.startedAt = now;
    }
    const int64_t clock = int64_t(convert(now - pace.startedAt, kNanosecondsPerSecond, rate));
    const int64_t lead = int64_t(pace.handed) - clock;
    // A device fills its queue in a burst at first: its lead settles only after that.
    if (now - pace.startedAt < kSettlingNanoseconds) pace.steadyLead = lead;
    pace.steadyLead = std::max(pace.steadyLead, lead);
    const int64_t shortfall = pace.steadyLead - lead;
    if (shortfall <= int64_t(convert(kGapNanoseconds, kNanosecondsPerSecond, rate))) {
        pace.behind = false;
        return 0;
    }
    if (!pace.behind) {
        pace.behind = true;
        pace.behindSince = now;
        pace.leastShortfall = shortfall;
    }
    pace.leastShortfall = std::min(pace.leastShortfall, shortfall);
    if (now - pace.behindSince < kGapLastsNanoseconds) return 0;
    pace.behind = false;
    pace.handed += uint64_t(pace.leastShortfall);
    return uint64_t(pace.leastShortfall);
}

// Mixing thread: `frames` frames into out, heard from `heardAt` on. Each stream joining
// the output is placed where the clock will be then. `keep` says how the others are kept
// in step: moved on by `missed` frames, or (ToClock) placed where the clock says
// whenever they are further from it than a gap.
enum class Keep { MovedOnByMissed, ToClock };

void mixStreams(int16_t* out, uint32_t frames, uint64_t heardAt, uint64_t missed, Keep keep) {
    const uint32_t rate = state.mixer.format.rate;
    int16_t* scratch = state.mixer.mixBuffer.data();
    const uint32_t scratchFrames = uint32_t(state.mixer.mixBuffer.size() / 2);
    for (std::atomic<Stream*>& slot : state.slots) {
        Stream* s = slot.load(std::memory_order_acquire);
        if (!s || !s->playing.load(std::memory_order_acquire)) continue;
        if (s->joinPending) {
            s->joinPending = false;
            if (s->startsFresh) {
                s->origin.store(heardAt, std::memory_order_release);
                moveTo(*s, 0);
            } else {
                moveTo(*s, position(*s, heardAt));
            }
        } else if (keep == Keep::ToClock) {
            const uint64_t there = position(*s, heardAt);
            // Where the stream is in what comes out next: behind the frames taken from
            // it by as many as its resampler holds ready.
            const uint64_t held = s->resampler ? convert(s->resampler->available(), rate, s->rate) : 0;
            const uint64_t at = s->nextFrame > held ? s->nextFrame - held : 0;
            const uint64_t apart = at > there ? at - there : there - at;
            // A stream played to its end stays there.
            const uint64_t end = s->ringEnd.load(std::memory_order_acquire);
            const bool over = end != kUnknown && s->nextFrame >= end && there >= end;
            if (!over && apart > convert(kGapNanoseconds, kNanosecondsPerSecond, s->rate)) moveTo(*s, there);
        } else if (missed) {
            moveTo(*s, s->nextFrame + convert(missed, rate, s->rate));
        }
        uint32_t done = 0;
        while (done < frames) {
            const uint32_t want = std::min(frames - done, scratchFrames);
            const uint32_t got = pull(*s, scratch, want);
            for (uint32_t i = 0; i < 2 * got; ++i) {
                const int sum = out[2 * done + i] + scratch[i];
                out[2 * done + i] = int16_t(std::clamp(sum, -32768, 32767));
            }
            done += got;
            if (got < want) break;
        }
        s->consumed.store(s->nextFrame, std::memory_order_relaxed);
    }
}

// The output's mixing thread, for each buffer (Feed::fill). An output that does not say
// when the buffer is heard has it heard once what the device holds in front of it has
// played (OutputFormat::aheadFrames); the core then watches its pace for missed frames.
// One that says it places the streams by its word on its first buffer, and again after
// a gap; in between the buffers follow each other without a break, whatever the word.
void fillBuffer(int16_t* out, uint32_t frames, const BufferTime& time) {
    std::lock_guard<std::mutex> lock(state.mixing);
    std::memset(out, 0, size_t(frames) * 2 * sizeof(int16_t));
    if (!state.mixingAllowed.load(std::memory_order_acquire)) return;
    if (!state.deviceHeard.load(std::memory_order_relaxed)) state.deviceHeard.store(true, std::memory_order_release);
    Mixer& mixer = state.mixer;
    const uint32_t rate = mixer.format.rate;
    if (mixer.format.saysWhenHeard) {
        Timeline& timeline = mixer.timeline;
        if (!timeline.started || time.afterGap) {
            timeline.started = true;
            timeline.next = monotonicNanoseconds() + time.heardInNanoseconds;
        }
        mixStreams(out, frames, timeline.next, 0, Keep::ToClock);
        timeline.next += convert(frames, rate, kNanosecondsPerSecond);
        return;
    }
    const uint64_t now = monotonicNanoseconds();
    const uint64_t missed = missedFrames(now, rate);
    const uint32_t ahead = mixer.format.aheadFrames ? mixer.format.aheadFrames : mixer.format.bufferFrames;
    mixStreams(out, frames, now + convert(ahead, rate, kNanosecondsPerSecond), missed, Keep::MovedOnByMissed);
    mixer.pace.handed += frames;
}

// Any thread of the output's (Feed::lost): the opening thread takes it from here.
void deviceLost() {
    {
        std::lock_guard<std::mutex> lock(state.watchMutex);
        state.watch.lost = true;
    }
    state.watchChanged.notify_all();
}

// --- Switching outputs ----------------------------------------------------------------

// Under the control lock: the core runs on `output`, opened with `format`.
void useOutput(Output& output, const OutputFormat& format) {
    state.session.output = &output;
    state.session.format = format;
    std::lock_guard<std::mutex> lock(state.mixing);
    Mixer& mixer = state.mixer;
    mixer = {};
    mixer.format = format;
    mixer.mixBuffer.assign(size_t(format.bufferFrames ? format.bufferFrames : 1024) * 2, 0);
    mixer.pullBuffer.assign(kPullFrames * 2, 0);
    state.mixingAllowed.store(format.mixes, std::memory_order_release);
    // A player output is heard from the moment it is open: nothing of it waits for a
    // thread to call back.
    if (format.playsStreams) state.deviceHeard.store(true, std::memory_order_release);
}

// The null output opens at once and cannot fail.
void useNullOutput(uint32_t rate) {
    OutputFormat format;
    platform::sound::nullOutput().open(0, rate, kFeed, format);
    useOutput(platform::sound::nullOutput(), format);
}

void settle(bool opened, uint64_t generation) {
    // The call is made before anyone waiting for the opening wakes, so that whoever
    // waits can rely on it having been made. A call registered meanwhile is made too.
    for (;;) {
        SettledCall call = nullptr;
        {
            std::lock_guard<std::mutex> lock(state.control);
            if (state.openingGeneration != generation) return;
            call = state.opening.whenSettled;
            state.opening.whenSettled = nullptr;
            if (!call) {
                state.opening.settled = true;
                state.opening.opened = opened;
                break;
            }
        }
        call(opened);
    }
    state.openingDone.notify_all();
}

// Opening thread: the change after the first try (a device opened, or lost).
void tellChange(bool opened, uint64_t generation) {
    ChangeCall call = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.control);
        if (state.openingGeneration != generation || state.opening.abandoned) return;
        call = state.opening.whenChanged;
    }
    if (call) call(opened);
}

// Opening thread, under the control lock: whether this thread may still go on.
bool stillWanted(uint64_t generation) { return state.openingGeneration == generation && !state.opening.abandoned; }

// Opening thread: one try. The device opens without the lock held: that is the slow
// part. True when the core runs on it now.
bool openAndSwitch(Output* device, int number, uint32_t rate, uint64_t generation) {
    OutputFormat format;
    bool opened = device->open(number, rate, kFeed, format);
    // Nothing would ever fill a buffer of an output that mixes without threads.
    if (opened && !kThreads && format.mixes) {
        device->close();
        opened = false;
    }
    std::lock_guard<std::mutex> lock(state.control);
    if (opened && !stillWanted(generation)) {
        device->close();
        opened = false;
    }
    if (!opened) return false;
    // Resamplers for the streams that already play; a stream the device cannot take
    // would fall silent, so then the music stays on the null output.
    std::vector<std::pair<Stream*, std::unique_ptr<LinearResampler>>> made;
    for (std::atomic<Stream*>& slot : state.slots) {
        Stream* s = slot.load(std::memory_order_acquire);
        // A player output is given streams only by play().
        if (!s || !s->playing.load(std::memory_order_relaxed) || !format.mixes) continue;
        std::unique_ptr<LinearResampler> resampler;
        if (s->rate != format.rate) {
            resampler = newLinearResampler(s->rate, format.rate);
            if (!resampler) opened = false;
        }
        made.emplace_back(s, std::move(resampler));
    }
    if (!opened) {
        made.clear();
        device->close();
        return false;
    }
    useOutput(*device, format);
    // The device is silent until run(true), so nothing mixes yet. Its first buffer takes
    // each playing stream over where the clock has got to.
    {
        std::lock_guard<std::mutex> mixing(state.mixing);
        for (auto& [s, resampler] : made) {
            s->resampler = std::move(resampler);
            s->flushed = false;
            s->joinPending = true;
            s->startsFresh = false;
        }
    }
    if (state.session.running) device->run(true);
    return true;
}

// Opening thread: the device is gone. The core goes back to silent playback on the
// platform clock (the streams keep their places, the level reads on), and the device
// is closed, outside the control lock: closing may wait for its thread a moment. False
// when the thread is no longer wanted (release() closes the device then).
bool dropLostDevice(Output* device, uint32_t rate, uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(state.control);
        if (!stillWanted(generation)) return false;
        if (state.session.output != device) return true;
        state.mixingAllowed.store(false, std::memory_order_release);
        waitForMixingToLetGo();
        state.deviceHeard.store(false, std::memory_order_release);
        useNullOutput(rate);
    }
    device->close();
    return true;
}

// Opening thread, with the watch's lock: waits until the device is lost, the thread is
// no longer wanted, or `limit` passes. True when it is lost.
template <typename Limit>
bool waitOnWatch(uint64_t generation, Limit limit) {
    std::unique_lock<std::mutex> lock(state.watchMutex);
    limit(lock, [&] { return state.watch.generation != generation || state.watch.lost; });
    return state.watch.generation == generation && state.watch.lost;
}

bool watchEnded(uint64_t generation) {
    std::lock_guard<std::mutex> lock(state.watchMutex);
    return state.watch.generation != generation;
}

void finishOpening(uint64_t generation) {
    std::lock_guard<std::mutex> lock(state.control);
    if (state.openingGeneration != generation) return;
    state.opening.finished = true;
    state.openingDone.notify_all();
}

// The opening thread: tries the device until it opens (every kRetry), stays with it until
// it is lost, then tries again, at once and then every kRetry; until release(). The
// first try's result is the settled call's.
void keepDevice(Output* device, int number, uint32_t rate, uint64_t generation) {
    bool first = true;
    while (!watchEnded(generation)) {
        {
            std::lock_guard<std::mutex> lock(state.watchMutex);
            state.watch.lost = false;
        }
        const bool opened = openAndSwitch(device, number, rate, generation);
        if (first) settle(opened, generation);
        else if (opened) tellChange(true, generation);
        first = false;
        if (opened) {
            const bool lost = waitOnWatch(generation, [](auto& lock, auto done) { state.watchChanged.wait(lock, done); });
            if (!lost || !dropLostDevice(device, rate, generation)) break;
            tellChange(false, generation);
            // Tried again at once: a server that only ended the stream answers still.
            continue;
        }
        waitOnWatch(generation, [](auto& lock, auto done) { state.watchChanged.wait_for(lock, kRetry, done); });
    }
    finishOpening(generation);
}

// One try on the calling thread, where no thread can be started.
void openHereOnce(Output* device, int number, uint32_t rate, uint64_t generation) {
    const bool opened = openAndSwitch(device, number, rate, generation);
    settle(opened, generation);
    finishOpening(generation);
}

// Called with nothing initialised. False when the output does not open; the caller falls
// back to the null output.
bool openHere(Output& output, int device, uint32_t rate) {
    OutputFormat format;
    if (!output.open(device, rate, kFeed, format)) return false;
    std::lock_guard<std::mutex> lock(state.control);
    useOutput(output, format);
    return true;
}

}  // namespace

// --- The calls ---------------------------------------------------------------------------

bool init(int device, uint32_t outputRate) {
    Output* chosen = device != 0 ? platform::sound::deviceOutput() : nullptr;
    if (!chosen) return initWithOutput(platform::sound::nullOutput(), device, outputRate);
    return initOpeningLater(*chosen, device, outputRate);
}

bool initWithOutput(Output& output, int device, uint32_t rate) {
    if (state.session.output) return true;
    if (rate == 0) rate = 44100;
    if (&output == &platform::sound::nullOutput() || !openHere(output, device, rate)) {
        std::lock_guard<std::mutex> lock(state.control);
        useNullOutput(rate);
    }
    return true;
}

bool initOpeningLater(Output& output, int device, uint32_t rate) {
    if (state.session.output) return true;
    if (rate == 0) rate = 44100;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(state.control);
        useNullOutput(rate);
        state.opening = {};
        state.opening.device = &output;
        state.opening.settled = false;
        state.opening.finished = false;
        generation = ++state.openingGeneration;
    }
    if (!kThreads) {
        // Opened here, as the switch would, and settled before init() returns. Without
        // threads nothing could try again.
        openHereOnce(&output, device, rate, generation);
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(state.watchMutex);
        state.watch = {generation, false};
    }
    try {
        state.openingThread = std::thread(keepDevice, &output, device, rate, generation);
    } catch (const std::system_error&) {
        // No thread to spare: open it here, once, as the switch would.
        openHereOnce(&output, device, rate, generation);
    }
    return true;
}

void waitForOpening() {
    std::unique_lock<std::mutex> lock(state.control);
    state.openingDone.wait_for(lock, kOpeningWait, [] { return state.opening.settled; });
}

void whenOutputSettled(SettledCall call) {
    bool opened = false;
    {
        std::lock_guard<std::mutex> lock(state.control);
        if (!state.opening.settled) {
            state.opening.whenSettled = call;
            return;
        }
        opened = state.opening.opened;
    }
    if (call) call(opened);
}

void whenOutputChanges(ChangeCall changed) {
    std::lock_guard<std::mutex> lock(state.control);
    state.opening.whenChanged = changed;
}

bool playsSilently() {
    std::lock_guard<std::mutex> lock(state.control);
    const Session& session = state.session;
    return !session.output || !(session.format.mixes || session.format.playsStreams) ||
           !state.deviceHeard.load(std::memory_order_acquire);
}

StreamId createStreamFromFile(const char* path, std::string* whyNot) {
    const auto refuse = [whyNot](const std::string& why) -> StreamId {
        if (whyNot) *whyNot = why.empty() ? "cannot be played" : why;
        return 0;
    };
    auto scanReader = std::make_unique<platform::mp3::Reader>();
    if (!scanReader->open(path)) return refuse(scanReader->failure());
    std::unique_ptr<platform::mp3::Reader> decodeReader;
    if (kThreads) {
        decodeReader = std::make_unique<platform::mp3::Reader>();
        if (!decodeReader->open(path)) return refuse(decodeReader->failure());
        if (decodeReader->rate() != scanReader->rate()) return refuse("changed while it was opened");
    }
    auto s = std::make_unique<Stream>(scanReader->rate());
    s->source = path;
    s->scanReader = std::move(scanReader);
    s->decodeReader = std::move(decodeReader);
    const StreamId id = install(std::move(s));
    if (id == 0) return refuse("cannot be played (no stream or thread to spare)");
    return id;
}

StreamId createStreamFromSamples(uint32_t rate) {
    if (rate == 0) return 0;
    return install(std::make_unique<Stream>(rate));
}

bool appendSamples(StreamId stream, const int16_t* interleavedStereo, size_t frames) {
    Stream* s = find(stream);
    if (!s || !s->fed() || s->levelsDone()) return false;
    // The writer may not run further ahead of the mixing thread than the ring holds.
    const uint64_t written = s->samples.written();
    const uint64_t floor = s->consumed.load(std::memory_order_relaxed);
    if (written + frames > floor + SampleRing::kFrames) return false;
    if (!s->levels.add(interleavedStereo, frames)) return false;
    s->samples.write(interleavedStereo, frames);
    return true;
}

bool endSamples(StreamId stream) {
    Stream* s = find(stream);
    if (!s || !s->fed() || s->levelsDone()) return false;
    const uint64_t written = s->samples.written();
    s->ringEnd.store(written, std::memory_order_release);
    markLevelsDone(*s, written);
    return true;
}

bool start() {
    std::lock_guard<std::mutex> lock(state.control);
    if (!state.session.output) return false;
    state.session.running = true;
    state.session.output->run(true);
    return true;
}

bool play(StreamId stream) {
    std::lock_guard<std::mutex> lock(state.control);
    Stream* s = find(stream);
    Session& session = state.session;
    if (!s || !session.output) return false;
    const uint64_t now = monotonicNanoseconds();
    if (!session.format.mixes) {
        // Nothing to wait for: the stream is heard from now on, or from when a player
        // output says its first frame is heard (silently from now when it cannot play it).
        uint64_t origin = now;
        if (session.format.playsStreams && !session.output->playStream(s->id, s->source.c_str(), s->rate, origin))
            origin = now;
        s->origin.store(origin, std::memory_order_release);
        s->playing.store(true, std::memory_order_release);
        return true;
    }
    std::unique_ptr<LinearResampler> resampler;
    if (s->rate != session.format.rate) {
        resampler = newLinearResampler(s->rate, session.format.rate);
        if (!resampler) return false;
    }
    std::lock_guard<std::mutex> mixing(state.mixing);
    s->resampler.swap(resampler);
    s->nextFrame = 0;
    s->flushed = false;
    // Frame 0 is heard with the first buffer mixed from now on; until then the level
    // reads the clock from now.
    s->origin.store(now, std::memory_order_release);
    s->joinPending = true;
    s->startsFresh = true;
    s->playing.store(true, std::memory_order_release);
    return true;
}

bool update() {
    std::lock_guard<std::mutex> lock(state.control);
    if (state.session.output && state.session.format.playsStreams) state.session.output->keepInStep();
    return state.session.output != nullptr;
}

uint32_t level(StreamId stream) {
    const Stream* s = find(stream);
    if (!s || !s->playing.load(std::memory_order_relaxed)) return 0;
    const uint64_t pos = position(*s, monotonicNanoseconds());
    if (pos >= s->endFrame.load(std::memory_order_acquire)) return 0;
    return s->levels.reading(pos);
}

bool stop() {
    std::lock_guard<std::mutex> lock(state.control);
    if (!state.session.output) return false;
    state.session.running = false;
    state.session.output->run(false);
    for (std::atomic<Stream*>& slot : state.slots)
        if (Stream* s = slot.load(std::memory_order_relaxed)) s->playing.store(false, std::memory_order_release);
    return true;
}

bool freeStream(StreamId stream) {
    std::lock_guard<std::mutex> lock(state.control);
    Stream* s = find(stream);
    if (!s) return false;
    state.slots[stream % kSlots].store(nullptr, std::memory_order_release);
    if (state.session.output && state.session.format.playsStreams) state.session.output->endStream(stream);
    waitForMixingToLetGo();
    destroy(s);
    return true;
}

StreamId playingStream() {
    for (std::atomic<Stream*>& slot : state.slots) {
        const Stream* s = slot.load(std::memory_order_acquire);
        if (s && s->playing.load(std::memory_order_relaxed)) return s->id;
    }
    return 0;
}

uint64_t length(StreamId stream) {
    Stream* s = find(stream);
    if (!s) return 0;
    if (s->fed()) return s->samples.written();
    std::unique_lock<std::mutex> lock(s->doneMutex);
    s->doneSignal.wait(lock, [s] { return s->scanned; });
    return s->endFrame.load(std::memory_order_acquire);
}

bool release() {
    // A device still opening is waited for a moment (and closed again if it opens); one
    // whose sound server does not answer is left to its thread, which closes it if it
    // ever opens.
    {
        std::lock_guard<std::mutex> lock(state.watchMutex);
        state.watch.generation = 0;  // no opening thread's: their waits end
    }
    state.watchChanged.notify_all();
    {
        std::unique_lock<std::mutex> lock(state.control);
        state.opening.abandoned = true;
        state.opening.whenSettled = nullptr;
        state.opening.whenChanged = nullptr;
        state.openingDone.wait_for(lock, kDeviceWait, [] { return state.opening.finished; });
    }
    if (state.openingThread.joinable()) {
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(state.control);
            finished = state.opening.finished;
        }
        if (finished) state.openingThread.join();
        else state.openingThread.detach();
    }
    std::lock_guard<std::mutex> lock(state.control);
    std::vector<Stream*> streams;
    for (std::atomic<Stream*>& slot : state.slots)
        if (Stream* s = slot.exchange(nullptr, std::memory_order_acq_rel)) streams.push_back(s);
    state.mixingAllowed.store(false, std::memory_order_release);
    waitForMixingToLetGo();
    for (Stream* s : streams) destroy(s);
    state.deviceHeard.store(false, std::memory_order_release);
    // A thread given up on finds another generation, and leaves what follows alone.
    ++state.openingGeneration;
    state.opening = {};
    Output* output = state.session.output;
    state.session = {};
    if (!output) return false;
    output->close();
    std::lock_guard<std::mutex> mixing(state.mixing);
    state.mixer = {};
    return true;
}

}  // namespace sound

#if defined(__EMSCRIPTEN__)
// The page's test reads the meter of the playing stream as the program would, at the
// current (virtual) time (platform/web/web.cmake exports it).
extern "C" uint32_t velorin_web_sound_level() { return sound::level(sound::playingStream()); }
#endif
