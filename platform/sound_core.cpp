// The sound core: streams, their decoding, the level reading and the mixing, whatever
// the output (platform/sound_output.h). libmpg123 (mpg123/mp3_reader.h) decodes each
// stream ahead of playback on a thread of its own.
//
// Threads
//   main     every call of platform/sound.h and of the stream calls of sound_output.h.
//   decoder  one per stream opened from a file, from createStreamFromFile until the end
//            of the file (or freeStream). It appends samples and level entries, then
//            publishes their counts with release stores. A stream fed by appendSamples
//            has the main thread as its writer instead.
//   mixing   the output's audio thread, in mix(), while an output that mixes is open.
//            It reads samples below the published count and moves a stream's origin
//            when it has to put silence in its place.
//   opening  init() of a device: opens it (which can take a good tenth of a second of
//            probing sound servers) while the main thread goes on, the streams playing
//            on the null output's clock meanwhile; then switches the core over to it.
//            Its first mix() takes over each playing stream where the null clock has
//            got to (the hand-over), and from then on level() reads the device's clock.
// Nothing the mixing thread or level() reads ever moves (platform/sound_tables.h). The
// main thread locks the mixing thread out only in play(), freeStream() and release(),
// never in level(). The control calls and the opening thread's switch take the control
// lock; level() never does.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mpg123/mp3_reader.h"
#include "platform/sound.h"
#include "platform/sound_output.h"
#include "platform/sound_tables.h"

namespace platform::sound {
namespace {

constexpr uint64_t kUnknown = ~uint64_t(0);
constexpr size_t kBytesPerFrame = 4;

struct Stream {
    explicit Stream(uint32_t streamRate) : rate(streamRate), levels(streamRate) {}

    StreamId id = 0;
    const uint32_t rate;
    SampleTable samples;
    LevelTable levels;
    std::atomic<uint64_t> endFrame{kUnknown};  // the length, once the writer is done
    uint64_t writtenFrames = 0;                // writer only

    // From a file: the decoder thread is the writer, and owns the reader once it runs.
    std::unique_ptr<mp3::Reader> reader;
    std::thread decoder;
    std::atomic<bool> cancel{false};
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;

    std::atomic<bool> playing{false};
    // On the clock of an output that mixes: the output frame from which the stream frame
    // originFrame is heard (0 but for a stream handed over from the null clock). The
    // mixing thread stores originFrame before origin, level() loads origin first.
    std::atomic<uint64_t> origin{kUnknown};
    std::atomic<uint64_t> originFrame{0};
    // On the null output's clock: the nanosecond at which frame 0 is heard.
    std::atomic<uint64_t> nullOrigin{kUnknown};

    // Mixing thread only; play() and the opening's switch set them while the mixing
    // thread is locked out or not yet running.
    bool originPending = false;
    uint64_t nextFrame = 0;  // next stream frame to hand to the output
    bool flushed = false;
    std::unique_ptr<Resampler> resampler;  // only when the stream's rate is not the output's

    bool fed() const { return reader == nullptr; }
    uint64_t decodedFrames() const { return samples.size() / 2; }
    bool decodingDone() const { return endFrame.load(std::memory_order_acquire) != kUnknown; }
};

// Under the control lock: where the control calls go. The opening thread changes it.
struct Core {
    Output* output = nullptr;  // nullptr until init()
    OutputFormat format;
    std::vector<int16_t> mixBuffer;  // mixing thread: one stream's frames before they are added
    bool running = false;            // start() called and stop() not since
};

// The device being opened on a thread of its own, and what became of it.
struct Opening {
    std::thread thread;
    Output* device = nullptr;
    bool settled = true;             // opened and switched to, failed, or never asked for
    bool opened = false;
    bool abandoned = false;          // release() came first: close it again
    SettledCall whenSettled = nullptr;
    std::condition_variable done;
};

constexpr size_t kSlots = 16;
std::array<std::atomic<Stream*>, kSlots> slots{};
StreamId nextId = 1;
Core core;
Opening opening;
std::mutex control;

// What level() reads, lock-free: the output whose clock the streams are heard on (the
// null output until the first mix() after a switch), and that output's rate.
std::atomic<Output*> heardOn{nullptr};
std::atomic<uint32_t> heardRate{0};
// Set by the switch to an output opened on the opening thread, cleared by the first
// mix() on it, which hands the playing streams over.
std::atomic<bool> handOverPending{false};

constexpr uint64_t kNanosecondsPerSecond = 1000000000ull;

// Frames of `rate` in `units` of a clock of `unitRate`, rounded down; split so that
// nanoseconds times a rate cannot overflow.
uint64_t convert(uint64_t units, uint64_t unitRate, uint64_t rate) {
    return units / unitRate * rate + units % unitRate * rate / unitRate;
}

Stream* find(StreamId id) {
    if (id == 0) return nullptr;
    Stream* s = slots[id % kSlots].load(std::memory_order_acquire);
    return s && s->id == id ? s : nullptr;
}

// Main thread: an id whose slot is free, or 0.
StreamId freeId() {
    for (size_t tries = 0; tries < 2 * kSlots; ++tries) {
        const StreamId candidate = nextId++;
        if (nextId == 0) nextId = 1;
        if (candidate != 0 && !slots[candidate % kSlots].load(std::memory_order_relaxed)) return candidate;
    }
    return 0;
}

// Writer: the stream's next `frames` frames are in the sample table from writtenFrames
// on. Publishes them and their level entries; false once the tables are full.
bool commit(Stream& s, const int16_t* written, size_t frames) {
    s.writtenFrames += frames;
    s.samples.publish(size_t(s.writtenFrames) * 2);
    return s.levels.add(written, frames);
}

// Writer: no more frames. The level reads 0 from the end frame on.
void finish(Stream& s) {
    s.endFrame.store(s.writtenFrames, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(s.doneMutex);
        s.done = true;
    }
    s.doneSignal.notify_all();
}

void decode(Stream& s) {
    constexpr size_t kStepFrames = 4096;
    while (!s.cancel.load(std::memory_order_relaxed)) {
        size_t room = 0;
        int16_t* out = s.samples.writable(size_t(s.writtenFrames) * 2, room);
        if (!out) break;
        const size_t got = s.reader->read(out, std::min(room / 2, kStepFrames));
        if (got == 0 || !commit(s, out, got)) break;
    }
    s.reader->close();
    finish(s);
}

void destroy(Stream* s) {
    s->cancel.store(true, std::memory_order_relaxed);
    if (s->decoder.joinable()) s->decoder.join();
    delete s;
}

StreamId install(std::unique_ptr<Stream> s) {
    const StreamId id = freeId();
    if (id == 0) return 0;
    s->id = id;
    if (s->reader) {
        try {
            s->decoder = std::thread(decode, std::ref(*s));
        } catch (const std::system_error&) {
            return 0;
        }
    }
    slots[id % kSlots].store(s.release(), std::memory_order_release);
    return id;
}

// Main thread: no stream is reachable by the mixing thread once this returns.
void waitForMixingToLetGo() {
    if (!core.output) return;
    core.output->lockMixing();
    core.output->unlockMixing();
}

// Where a stream is on the null output's clock (nanoseconds since its frame 0).
uint64_t nullPosition(const Stream& s, uint64_t now) {
    const uint64_t origin = s.nullOrigin.load(std::memory_order_acquire);
    if (origin == kUnknown || now <= origin) return 0;
    return convert(now - origin, kNanosecondsPerSecond, s.rate);
}

uint64_t position(const Stream& s, Output& output, uint64_t now) {
    if (&output == &nullOutput()) return nullPosition(s, now);
    const uint64_t origin = s.origin.load(std::memory_order_acquire);
    const uint64_t from = s.originFrame.load(std::memory_order_relaxed);
    const uint64_t heard = output.heardFrames(now);
    if (origin == kUnknown) return 0;
    if (heard <= origin) return from;
    return from + convert(heard - origin, heardRate.load(std::memory_order_relaxed), s.rate);
}

// Mixing thread, first mix() on an output switched to after opening: every playing
// stream carries on from where the null clock has got to, its frame at that moment
// going out first, so that its position runs on without a jump.
void handOver(uint64_t firstFrame) {
    const uint64_t now = monotonicNanoseconds();
    for (std::atomic<Stream*>& slot : slots) {
        Stream* s = slot.load(std::memory_order_acquire);
        if (!s || !s->playing.load(std::memory_order_acquire)) continue;
        const uint64_t at = nullPosition(*s, now);
        s->nextFrame = at;
        s->originPending = false;
        s->originFrame.store(at, std::memory_order_relaxed);
        s->origin.store(firstFrame, std::memory_order_release);
    }
}

// Mixing thread: up to `frames` frames of the stream into out, straight from the table.
uint32_t pullDirect(Stream& s, int16_t* out, uint32_t frames) {
    const uint64_t available = s.decodedFrames();
    uint32_t copied = 0;
    while (copied < frames && s.nextFrame < available) {
        const size_t index = size_t(s.nextFrame) * 2;
        const uint64_t run = std::min<uint64_t>({frames - copied, available - s.nextFrame,
                                                 SampleTable::contiguous(index) / 2});
        std::memcpy(out + 2 * copied, s.samples.at(index), size_t(run) * kBytesPerFrame);
        copied += uint32_t(run);
        s.nextFrame += run;
    }
    return copied;
}

// Mixing thread: the same through the stream's resampler, for a stream at another rate.
uint32_t pullResampled(Stream& s, int16_t* out, uint32_t frames) {
    while (s.resampler->available() < frames) {
        const uint64_t available = s.decodedFrames();
        if (s.nextFrame < available) {
            const size_t index = size_t(s.nextFrame) * 2;
            const uint64_t run = std::min<uint64_t>({1024, available - s.nextFrame,
                                                     SampleTable::contiguous(index) / 2});
            if (!s.resampler->put(s.samples.at(index), uint32_t(run))) break;
            s.nextFrame += run;
        } else if (s.decodingDone() && !s.flushed) {
            s.resampler->flush();
            s.flushed = true;
        } else {
            break;
        }
    }
    return s.resampler->get(out, frames);
}

}  // namespace

void mix(int16_t* out, uint32_t frames, uint64_t firstFrame) {
    std::memset(out, 0, size_t(frames) * kBytesPerFrame);
    if (handOverPending.load(std::memory_order_acquire)) {
        handOver(firstFrame);
        handOverPending.store(false, std::memory_order_relaxed);
        heardOn.store(core.output, std::memory_order_release);
    }
    int16_t* scratch = core.mixBuffer.data();
    const uint32_t scratchFrames = uint32_t(core.mixBuffer.size() / 2);
    for (std::atomic<Stream*>& slot : slots) {
        Stream* s = slot.load(std::memory_order_acquire);
        if (!s || !s->playing.load(std::memory_order_acquire)) continue;
        if (s->originPending) {
            s->origin.store(firstFrame, std::memory_order_release);
            s->originPending = false;
        }
        uint32_t done = 0;
        while (done < frames) {
            const uint32_t want = std::min(frames - done, scratchFrames);
            const uint32_t got = s->resampler ? pullResampled(*s, scratch, want) : pullDirect(*s, scratch, want);
            for (uint32_t i = 0; i < 2 * got; ++i) {
                const int sum = out[2 * done + i] + scratch[i];
                out[2 * done + i] = int16_t(std::clamp(sum, -32768, 32767));
            }
            done += got;
            if (got < want) break;
        }
        // Short of the end of the stream, a shortfall means the decoder is behind: the
        // silence put in its place delays everything after it.
        if (done < frames && !s->decodingDone())
            s->origin.store(s->origin.load(std::memory_order_relaxed) + (frames - done),
                            std::memory_order_release);
    }
}

void HandedOverClock::publish(uint64_t frames, uint64_t nanoseconds) {
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    frames_.store(frames, std::memory_order_relaxed);
    nanoseconds_.store(nanoseconds, std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
}

uint64_t HandedOverClock::heard(uint64_t nanoseconds, uint32_t rate, uint32_t bufferFrames) const {
    constexpr uint64_t kNanosecondsPerSecond = 1000000000ull;
    uint64_t handedOver = 0, at = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        handedOver = frames_.load(std::memory_order_relaxed);
        at = nanoseconds_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1u) == 0 && sequence_.load(std::memory_order_relaxed) == before) break;
    }
    const uint64_t since = nanoseconds > at ? nanoseconds - at : 0;
    const uint64_t played = since >= kNanosecondsPerSecond
                                ? bufferFrames
                                : std::min<uint64_t>(since * rate / kNanosecondsPerSecond, bufferFrames);
    const uint64_t total = handedOver + played;
    return total > bufferFrames ? total - bufferFrames : 0;
}

namespace {

// Under the control lock: the core runs on `output`, opened with `format`.
void useOutput(Output& output, const OutputFormat& format) {
    core.output = &output;
    core.format = format;
    core.mixBuffer.assign(size_t(format.bufferFrames ? format.bufferFrames : 1024) * 2, 0);
}

// The null output opens at once and cannot fail.
void useNullOutput(uint32_t rate) {
    OutputFormat format;
    nullOutput().open(0, rate, format);
    useOutput(nullOutput(), format);
    heardRate.store(format.rate, std::memory_order_relaxed);
    heardOn.store(&nullOutput(), std::memory_order_release);
}

void settle(bool opened) {
    SettledCall call = nullptr;
    {
        std::lock_guard<std::mutex> lock(control);
        opening.settled = true;
        opening.opened = opened;
        call = opening.whenSettled;
        opening.whenSettled = nullptr;
    }
    opening.done.notify_all();
    if (call) call(opened);
}

// The opening thread. The device opens without the lock held: that is the slow part.
void openAndSwitch(Output* device, int number, uint32_t rate) {
    OutputFormat format;
    bool opened = device->open(number, rate, format);
    {
        std::lock_guard<std::mutex> lock(control);
        if (opened && opening.abandoned) {
            device->close();
            opened = false;
        }
        if (opened) {
            // Resamplers for the streams that already play; a stream the device cannot
            // take would fall silent, so then the music stays on the null output.
            std::vector<std::pair<Stream*, std::unique_ptr<Resampler>>> made;
            for (std::atomic<Stream*>& slot : slots) {
                Stream* s = slot.load(std::memory_order_acquire);
                if (!s || !s->playing.load(std::memory_order_relaxed)) continue;
                std::unique_ptr<Resampler> resampler;
                if (s->rate != format.rate) {
                    resampler = device->newResampler(s->rate, format.rate);
                    if (!resampler) opened = false;
                }
                made.emplace_back(s, std::move(resampler));
            }
            if (!opened) {
                made.clear();
                device->close();
            } else {
                // The device is silent until run(true), so nothing mixes yet.
                for (auto& [s, resampler] : made) {
                    s->resampler = std::move(resampler);
                    s->flushed = false;
                    s->originPending = false;
                }
                useOutput(*device, format);
                heardRate.store(format.rate, std::memory_order_relaxed);
                handOverPending.store(true, std::memory_order_release);
                if (core.running) device->run(true);
            }
        }
    }
    settle(opened);
}

// Called with nothing initialised. False when the output does not open; the caller falls
// back to the null output.
bool openHere(Output& output, int device, uint32_t rate) {
    OutputFormat format;
    if (!output.open(device, rate, format)) return false;
    std::lock_guard<std::mutex> lock(control);
    useOutput(output, format);
    heardRate.store(format.rate, std::memory_order_relaxed);
    heardOn.store(&output, std::memory_order_release);
    return true;
}

}  // namespace

bool init(int device, uint32_t outputRate) {
    Output* chosen = device != 0 ? deviceOutput() : nullptr;
    if (!chosen) return initWithOutput(nullOutput(), device, outputRate);
    return initOpeningLater(*chosen, device, outputRate);
}

bool initWithOutput(Output& output, int device, uint32_t rate) {
    if (core.output) return true;
    if (rate == 0) rate = 44100;
    if (&output == &nullOutput() || !openHere(output, device, rate)) {
        std::lock_guard<std::mutex> lock(control);
        useNullOutput(rate);
    }
    return true;
}

bool initOpeningLater(Output& output, int device, uint32_t rate) {
    if (core.output) return true;
    if (rate == 0) rate = 44100;
    {
        std::lock_guard<std::mutex> lock(control);
        useNullOutput(rate);
        opening.device = &output;
        opening.settled = false;
        opening.opened = false;
        opening.abandoned = false;
    }
    try {
        opening.thread = std::thread(openAndSwitch, &output, device, rate);
    } catch (const std::system_error&) {
        // No thread to spare: open it here, as the switch would.
        openAndSwitch(&output, device, rate);
    }
    return true;
}

void waitForOpening() {
    std::unique_lock<std::mutex> lock(control);
    opening.done.wait(lock, [] { return opening.settled; });
}

void whenOutputSettled(SettledCall call) {
    bool opened = false;
    {
        std::lock_guard<std::mutex> lock(control);
        if (!opening.settled) {
            opening.whenSettled = call;
            return;
        }
        opened = opening.opened;
    }
    if (call) call(opened);
}

bool playsSilently() {
    Output* heard = heardOn.load(std::memory_order_acquire);
    return !heard || heard == &nullOutput();
}

StreamId createStreamFromFile(const char* path) {
    auto reader = std::make_unique<mp3::Reader>();
    if (!reader->open(path)) return 0;
    auto s = std::make_unique<Stream>(reader->rate());
    s->reader = std::move(reader);
    return install(std::move(s));
}

StreamId createStreamFromSamples(uint32_t rate) {
    if (rate == 0) return 0;
    return install(std::make_unique<Stream>(rate));
}

bool appendSamples(StreamId stream, const int16_t* interleavedStereo, size_t frames) {
    Stream* s = find(stream);
    if (!s || !s->fed() || s->decodingDone()) return false;
    while (frames > 0) {
        size_t room = 0;
        int16_t* out = s->samples.writable(size_t(s->writtenFrames) * 2, room);
        if (!out) return false;
        const size_t run = std::min(frames, room / 2);
        std::memcpy(out, interleavedStereo, run * kBytesPerFrame);
        if (!commit(*s, out, run)) return false;
        interleavedStereo += 2 * run;
        frames -= run;
    }
    return true;
}

bool endSamples(StreamId stream) {
    Stream* s = find(stream);
    if (!s || !s->fed() || s->decodingDone()) return false;
    finish(*s);
    return true;
}

bool start() {
    std::lock_guard<std::mutex> lock(control);
    if (!core.output) return false;
    core.running = true;
    core.output->run(true);
    return true;
}

bool play(StreamId stream) {
    std::lock_guard<std::mutex> lock(control);
    Stream* s = find(stream);
    if (!s || !core.output) return false;
    const uint64_t now = monotonicNanoseconds();
    if (!core.format.mixes) {
        // Nothing to wait for: the stream is heard from now on.
        s->nullOrigin.store(core.output->heardFrames(now), std::memory_order_release);
        s->playing.store(true, std::memory_order_release);
        return true;
    }
    std::unique_ptr<Resampler> resampler;
    if (s->rate != core.format.rate) {
        resampler = core.output->newResampler(s->rate, core.format.rate);
        if (!resampler) return false;
    }
    core.output->lockMixing();
    s->resampler.swap(resampler);
    s->nextFrame = 0;
    s->flushed = false;
    if (handOverPending.load(std::memory_order_acquire)) {
        // The device has not mixed yet and level() still reads the null clock: the stream
        // plays on it from now, and the first mix() hands it over with the others.
        s->nullOrigin.store(nullOutput().heardFrames(now), std::memory_order_release);
        s->originPending = false;
    } else {
        s->originPending = true;
        s->origin.store(kUnknown, std::memory_order_release);
        s->originFrame.store(0, std::memory_order_relaxed);
    }
    s->playing.store(true, std::memory_order_release);
    core.output->unlockMixing();
    return true;
}

bool update() {
    std::lock_guard<std::mutex> lock(control);
    return core.output != nullptr;
}

uint32_t level(StreamId stream) {
    const Stream* s = find(stream);
    Output* heard = heardOn.load(std::memory_order_acquire);
    if (!s || !heard || !s->playing.load(std::memory_order_relaxed)) return 0;
    const uint64_t pos = position(*s, *heard, monotonicNanoseconds());
    if (pos >= s->endFrame.load(std::memory_order_acquire)) return 0;
    return s->levels.reading(pos);
}

bool stop() {
    std::lock_guard<std::mutex> lock(control);
    if (!core.output) return false;
    core.running = false;
    core.output->run(false);
    for (std::atomic<Stream*>& slot : slots)
        if (Stream* s = slot.load(std::memory_order_relaxed)) s->playing.store(false, std::memory_order_release);
    return true;
}

bool freeStream(StreamId stream) {
    std::lock_guard<std::mutex> lock(control);
    Stream* s = find(stream);
    if (!s) return false;
    slots[stream % kSlots].store(nullptr, std::memory_order_release);
    waitForMixingToLetGo();
    destroy(s);
    return true;
}

uint64_t length(StreamId stream) {
    Stream* s = find(stream);
    if (!s) return 0;
    if (s->fed()) return s->decodedFrames();
    std::unique_lock<std::mutex> lock(s->doneMutex);
    s->doneSignal.wait(lock, [s] { return s->done; });
    return s->endFrame.load(std::memory_order_acquire);
}

bool release() {
    // A device still opening is waited for (and closed again if it opens).
    {
        std::lock_guard<std::mutex> lock(control);
        opening.abandoned = true;
        opening.whenSettled = nullptr;
    }
    if (opening.thread.joinable()) opening.thread.join();
    std::lock_guard<std::mutex> lock(control);
    std::vector<Stream*> streams;
    for (std::atomic<Stream*>& slot : slots)
        if (Stream* s = slot.exchange(nullptr, std::memory_order_acq_rel)) streams.push_back(s);
    waitForMixingToLetGo();
    for (Stream* s : streams) destroy(s);
    heardOn.store(nullptr, std::memory_order_release);
    handOverPending.store(false, std::memory_order_relaxed);
    opening.device = nullptr;
    opening.settled = true;
    opening.whenSettled = nullptr;
    if (!core.output) return false;
    core.output->close();
    core.output = nullptr;
    core.format = {};
    core.mixBuffer.clear();
    core.running = false;
    return true;
}

}  // namespace platform::sound
