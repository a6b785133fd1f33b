// Music playback: libmpg123 decodes each stream ahead of playback on a thread of its
// own, SDL2 plays it. Without a device the stream plays silently on the platform clock.
//
// Threads
//   main     every call of platform/sound.h.
//   decoder  one per stream, from createStreamFromFile until the end of the file (or
//            freeStream). It appends samples and level entries, then publishes their
//            counts with release stores.
//   audio    SDL's callback, while a device is open. It reads samples below the
//            published count and publishes how many device frames it has produced, when.
// Nothing the audio thread or level() reads ever moves: samples and level entries live
// in fixed-size chunks reached through pointer tables allocated with the stream, so the
// decoder only ever adds chunks, never reallocates. The main thread takes the device lock
// (the one SDL holds around the callback) only in play() and freeStream(), never in level().
//
// The level table
//   Samples are cut into blocks of blockFrames, a divisor of the 20 ms window, and the
//   decoder keeps for each block b the peak over the window blocks that end with it:
//   windowPeaks[b] = peak of frames [(b + 1) * blockFrames - window, (b + 1) * blockFrames),
//   clamped at frame 0. level() rounds the playback position down to a block boundary
//   and reads one entry, so it costs a position computation and a table read.
#include "platform/sound.h"

#include <SDL.h>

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

namespace platform::sound {
namespace {

// A full-scale sample (32768) reads 512 x 25600.
constexpr uint32_t kReadingPerSampleStep = 400;
static_assert(32768u * kReadingPerSampleStep == 512u * 25600u);

constexpr uint64_t kUnknown = ~uint64_t(0);
constexpr uint64_t kNanosecondsPerSecond = 1000000000ull;

// A table that grows by chunks which never move once written. One writer; readers read
// only below a size() they have loaded, which the writer published after the data.
template <typename T, unsigned ChunkBits, size_t MaxChunks>
class GrowOnlyArray {
public:
    static constexpr size_t kChunkSize = size_t(1) << ChunkBits;
    static constexpr size_t kCapacity = kChunkSize * MaxChunks;

    GrowOnlyArray() : chunks_(new std::atomic<T*>[MaxChunks]()) {}
    GrowOnlyArray(const GrowOnlyArray&) = delete;
    GrowOnlyArray& operator=(const GrowOnlyArray&) = delete;
    ~GrowOnlyArray() {
        for (size_t i = 0; i < MaxChunks; ++i) delete[] chunks_[i].load(std::memory_order_relaxed);
    }

    // Writer: where element `index` goes, and how many fit from there to the end of its
    // chunk. nullptr when the table is full.
    T* writable(size_t index, size_t& room) {
        room = 0;
        if (index >= kCapacity) return nullptr;
        std::atomic<T*>& slot = chunks_[index >> ChunkBits];
        T* chunk = slot.load(std::memory_order_relaxed);
        if (!chunk) {
            chunk = new T[kChunkSize];
            slot.store(chunk, std::memory_order_release);
        }
        const size_t offset = index & (kChunkSize - 1);
        room = kChunkSize - offset;
        return chunk + offset;
    }
    void publish(size_t count) { size_.store(count, std::memory_order_release); }

    size_t size() const { return size_.load(std::memory_order_acquire); }
    // Reader, below size(): the element and how many follow it contiguously.
    const T* at(size_t index) const {
        return chunks_[index >> ChunkBits].load(std::memory_order_acquire) + (index & (kChunkSize - 1));
    }
    static size_t contiguous(size_t index) { return kChunkSize - (index & (kChunkSize - 1)); }

private:
    std::unique_ptr<std::atomic<T*>[]> chunks_;
    std::atomic<size_t> size_{0};
};

// Interleaved stereo s16; 64 Ki frames (256 KiB) a chunk, up to ~3 h at 48 kHz.
using SampleTable = GrowOnlyArray<int16_t, 17, 8192>;
// One entry per block; blocks are at least 40 frames at every MPEG rate, so the level
// table never fills before the sample table.
using PeakTable = GrowOnlyArray<uint16_t, 14, 1024>;
static_assert(PeakTable::kCapacity * 40 >= SampleTable::kCapacity / 2);

struct Stream {
    StreamId id = 0;
    uint32_t rate = 0;
    uint32_t blockFrames = 0;   // divides the 20 ms window exactly
    uint32_t windowBlocks = 0;

    mp3::Reader reader;  // the decoder thread's once it runs
    SampleTable samples;
    PeakTable windowPeaks;
    std::atomic<uint64_t> endFrame{kUnknown};  // the length, once the decoder is done
    std::atomic<bool> cancel{false};
    std::thread decoder;
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;

    std::atomic<bool> playing{false};
    std::atomic<uint64_t> playNanoseconds{0};  // silent playback: when play() ran
    // Device playback: the device frame at which the stream's frame 0 is heard, moved on
    // by any silence the audio thread had to insert while the decoder was behind.
    std::atomic<uint64_t> deviceOrigin{kUnknown};

    // Audio thread only; play() sets them with the device locked.
    bool originPending = false;
    uint64_t nextFrame = 0;  // next stream frame to hand to the device
    bool flushed = false;
    SDL_AudioStream* resampler = nullptr;  // only when the stream's rate is not the device's

    uint64_t decodedFrames() const { return samples.size() / 2; }
    bool decodingDone() const { return endFrame.load(std::memory_order_acquire) != kUnknown; }
};

// Device frames produced by the audio thread and the time it produced them, published
// as a pair. Readers retry a few times while a write is under way; they never wait on
// the writer, and at worst take a pair one callback apart.
class DeviceClock {
public:
    void reset() { publish(0, 0); }
    void publish(uint64_t frames, uint64_t nanoseconds) {
        const uint32_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        frames_.store(frames, std::memory_order_relaxed);
        nanoseconds_.store(nanoseconds, std::memory_order_relaxed);
        sequence_.store(s + 2, std::memory_order_release);
    }
    void read(uint64_t& frames, uint64_t& nanoseconds) const {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            frames = frames_.load(std::memory_order_relaxed);
            nanoseconds = nanoseconds_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1u) == 0 && sequence_.load(std::memory_order_relaxed) == before) return;
        }
    }

private:
    std::atomic<uint32_t> sequence_{0};
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> nanoseconds_{0};
};

struct Output {
    bool initialized = false;
    bool sdlAudioStarted = false;
    SDL_AudioDeviceID device = 0;  // 0: silent playback on the platform clock
    uint32_t deviceRate = 0;
    uint32_t bufferFrames = 0;
    DeviceClock clock;
    // Audio thread only.
    uint64_t framesProduced = 0;
    std::vector<int16_t> mixBuffer;
};

constexpr size_t kSlots = 16;
std::array<std::atomic<Stream*>, kSlots> slots{};
StreamId nextId = 1;
Output output;

Stream* find(StreamId id) {
    if (id == 0) return nullptr;
    Stream* s = slots[id % kSlots].load(std::memory_order_acquire);
    return s && s->id == id ? s : nullptr;
}

// The largest block of at most 64 frames that divides the 20 ms window: 63 at 44.1 and
// 22.05 kHz, 64 at 48 and 32 kHz, never below 40 at any MPEG rate.
void chooseBlocks(Stream& s) {
    const uint32_t window = std::max<uint32_t>(1, s.rate / 50);
    uint32_t block = std::min<uint32_t>(64, window);
    while (window % block != 0) --block;
    s.blockFrames = block;
    s.windowBlocks = window / block;
}

void decode(Stream& s) {
    constexpr size_t kStepFrames = 4096;
    uint64_t frames = 0;
    uint64_t blocks = 0;
    uint32_t blockPeak = 0;
    uint32_t blockFill = 0;
    std::vector<uint16_t> recentPeaks(s.windowBlocks, 0);  // ring of the last block peaks
    bool full = false;

    while (!full && !s.cancel.load(std::memory_order_relaxed)) {
        size_t room = 0;
        int16_t* out = s.samples.writable(size_t(frames) * 2, room);
        if (!out) break;
        const size_t got = s.reader.read(out, std::min(room / 2, kStepFrames));
        if (got == 0) break;
        for (size_t i = 0; i < got; ++i) {
            const int l = out[2 * i], r = out[2 * i + 1];
            blockPeak = std::max({blockPeak, uint32_t(l < 0 ? -l : l), uint32_t(r < 0 ? -r : r)});
            if (++blockFill < s.blockFrames) continue;
            recentPeaks[blocks % s.windowBlocks] = uint16_t(blockPeak);
            size_t peakRoom = 0;
            uint16_t* entry = s.windowPeaks.writable(size_t(blocks), peakRoom);
            if (!entry) {
                full = true;
                break;
            }
            *entry = *std::max_element(recentPeaks.begin(), recentPeaks.end());
            ++blocks;
            blockPeak = 0;
            blockFill = 0;
        }
        frames += got;
        s.samples.publish(size_t(frames) * 2);
        s.windowPeaks.publish(size_t(blocks));
    }
    // A last partial block needs no entry: positions inside it round down to the block
    // before, and the level is 0 from the end frame on.
    s.reader.close();
    s.endFrame.store(frames, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(s.doneMutex);
        s.done = true;
    }
    s.doneSignal.notify_all();
}

void destroy(Stream* s) {
    s->cancel.store(true, std::memory_order_relaxed);
    if (s->decoder.joinable()) s->decoder.join();
    if (s->resampler) SDL_FreeAudioStream(s->resampler);
    delete s;
}

// Device frames heard so far: those produced, less the buffer just handed over, plus
// how far the device has played into it since (at most all of it).
uint64_t heardDeviceFrames(uint64_t now) {
    uint64_t produced = 0, at = 0;
    output.clock.read(produced, at);
    const uint64_t since = now > at ? now - at : 0;
    const uint64_t played = since >= kNanosecondsPerSecond
                                ? output.bufferFrames
                                : std::min<uint64_t>(since * output.deviceRate / kNanosecondsPerSecond,
                                                     output.bufferFrames);
    const uint64_t total = produced + played;
    return total > output.bufferFrames ? total - output.bufferFrames : 0;
}

uint64_t position(const Stream& s, uint64_t now) {
    if (output.device == 0) {
        const uint64_t start = s.playNanoseconds.load(std::memory_order_relaxed);
        if (now <= start) return 0;
        const uint64_t elapsed = now - start;
        return elapsed / kNanosecondsPerSecond * s.rate +
               elapsed % kNanosecondsPerSecond * s.rate / kNanosecondsPerSecond;
    }
    const uint64_t origin = s.deviceOrigin.load(std::memory_order_acquire);
    const uint64_t heard = heardDeviceFrames(now);
    if (origin == kUnknown || heard <= origin) return 0;
    const uint64_t frames = heard - origin;
    return s.rate == output.deviceRate ? frames : frames * s.rate / output.deviceRate;
}

// Audio thread: up to `frames` frames of the stream into out, straight from the table.
uint32_t pullDirect(Stream& s, int16_t* out, uint32_t frames) {
    const uint64_t available = s.decodedFrames();
    uint32_t copied = 0;
    while (copied < frames && s.nextFrame < available) {
        const size_t index = size_t(s.nextFrame) * 2;
        const uint64_t run = std::min<uint64_t>({frames - copied, available - s.nextFrame,
                                                 SampleTable::contiguous(index) / 2});
        std::memcpy(out + 2 * copied, s.samples.at(index), size_t(run) * 4);
        copied += uint32_t(run);
        s.nextFrame += run;
    }
    return copied;
}

// Audio thread: the same through SDL's resampler, for a stream at another rate.
uint32_t pullResampled(Stream& s, int16_t* out, uint32_t frames) {
    const int wanted = int(frames) * 4;
    while (SDL_AudioStreamAvailable(s.resampler) < wanted) {
        const uint64_t available = s.decodedFrames();
        if (s.nextFrame < available) {
            const size_t index = size_t(s.nextFrame) * 2;
            const uint64_t run = std::min<uint64_t>({1024, available - s.nextFrame,
                                                     SampleTable::contiguous(index) / 2});
            if (SDL_AudioStreamPut(s.resampler, s.samples.at(index), int(run) * 4) != 0) break;
            s.nextFrame += run;
        } else if (s.decodingDone() && !s.flushed) {
            SDL_AudioStreamFlush(s.resampler);
            s.flushed = true;
        } else {
            break;
        }
    }
    const int got = SDL_AudioStreamGet(s.resampler, out, wanted);
    return got > 0 ? uint32_t(got) / 4 : 0;
}

void SDLCALL fillDevice(void*, Uint8* bytes, int length) {
    auto* out = reinterpret_cast<int16_t*>(bytes);
    const uint32_t frames = uint32_t(length) / 4;
    std::memset(bytes, 0, size_t(length));
    const uint64_t first = output.framesProduced;
    for (std::atomic<Stream*>& slot : slots) {
        Stream* s = slot.load(std::memory_order_acquire);
        if (!s || !s->playing.load(std::memory_order_acquire)) continue;
        if (s->originPending) {
            s->deviceOrigin.store(first, std::memory_order_release);
            s->originPending = false;
        }
        uint32_t done = 0;
        while (done < frames) {
            const uint32_t want = std::min<uint32_t>(frames - done, uint32_t(output.mixBuffer.size() / 2));
            const uint32_t got = s->resampler ? pullResampled(*s, output.mixBuffer.data(), want)
                                              : pullDirect(*s, output.mixBuffer.data(), want);
            for (uint32_t i = 0; i < 2 * got; ++i) {
                const int sum = out[2 * done + i] + output.mixBuffer[i];
                out[2 * done + i] = int16_t(std::clamp(sum, -32768, 32767));
            }
            done += got;
            if (got < want) break;
        }
        // Short of the end of the file, a shortfall means the decoder is behind: the
        // silence put in its place delays everything after it.
        if (done < frames && !s->decodingDone())
            s->deviceOrigin.store(s->deviceOrigin.load(std::memory_order_relaxed) + (frames - done),
                                  std::memory_order_release);
    }
    output.framesProduced += frames;
    output.clock.publish(output.framesProduced, monotonicNanoseconds());
}

bool openDevice(int device, uint32_t rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fillDevice;
    SDL_AudioSpec have{};
    // Device n > 0 is the n-th output SDL lists; a name SDL does not know means the default.
    const char* name = device > 0 ? SDL_GetAudioDeviceName(device - 1, 0) : nullptr;
    // No changes allowed: SDL converts to whatever the hardware takes.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    output.sdlAudioStarted = true;
    output.device = id;
    output.deviceRate = uint32_t(have.freq);
    output.bufferFrames = have.samples;
    output.framesProduced = 0;
    output.mixBuffer.assign(size_t(have.samples) * 2, 0);
    output.clock.reset();
    return true;
}

}  // namespace

bool init(int device, uint32_t outputRate) {
    if (output.initialized) return true;
    output.deviceRate = outputRate ? outputRate : 44100;
    // Device 0, or no device that opens: silent playback, which needs no SDL at all.
    if (device != 0) openDevice(device, output.deviceRate);
    output.initialized = true;
    return true;
}

StreamId createStreamFromFile(const char* path) {
    auto s = std::make_unique<Stream>();
    if (!s->reader.open(path)) return 0;
    s->rate = s->reader.rate();
    chooseBlocks(*s);

    StreamId id = 0;
    for (size_t tries = 0; tries < 2 * kSlots && id == 0; ++tries) {
        const StreamId candidate = nextId++;
        if (nextId == 0) nextId = 1;
        if (candidate != 0 && !slots[candidate % kSlots].load(std::memory_order_relaxed)) id = candidate;
    }
    if (id == 0) return 0;
    s->id = id;
    try {
        s->decoder = std::thread(decode, std::ref(*s));
    } catch (const std::system_error&) {
        return 0;
    }
    slots[id % kSlots].store(s.release(), std::memory_order_release);
    return id;
}

bool start() {
    if (!output.initialized) return false;
    if (output.device) SDL_PauseAudioDevice(output.device, 0);
    return true;
}

bool play(StreamId stream) {
    Stream* s = find(stream);
    if (!s || !output.initialized) return false;
    if (output.device == 0) {
        s->playNanoseconds.store(monotonicNanoseconds(), std::memory_order_relaxed);
        s->playing.store(true, std::memory_order_release);
        return true;
    }
    SDL_AudioStream* resampler = nullptr;
    if (s->rate != output.deviceRate) {
        resampler = SDL_NewAudioStream(AUDIO_S16SYS, 2, int(s->rate), AUDIO_S16SYS, 2, int(output.deviceRate));
        if (!resampler) return false;
    }
    SDL_LockAudioDevice(output.device);
    if (s->resampler) SDL_FreeAudioStream(s->resampler);
    s->resampler = resampler;
    s->nextFrame = 0;
    s->flushed = false;
    s->originPending = true;
    s->deviceOrigin.store(kUnknown, std::memory_order_release);
    s->playing.store(true, std::memory_order_release);
    SDL_UnlockAudioDevice(output.device);
    return true;
}

bool update() { return output.initialized; }

uint32_t level(StreamId stream) {
    const Stream* s = find(stream);
    if (!s || !s->playing.load(std::memory_order_relaxed)) return 0;
    const uint64_t pos = position(*s, monotonicNanoseconds());
    if (pos >= s->endFrame.load(std::memory_order_acquire)) return 0;
    const uint64_t block = pos / s->blockFrames;
    // Block 0 has no window behind it; a block the decoder has not reached reads 0.
    if (block == 0 || block > s->windowPeaks.size()) return 0;
    return uint32_t(*s->windowPeaks.at(size_t(block - 1))) * kReadingPerSampleStep;
}

bool stop() {
    if (!output.initialized) return false;
    if (output.device) SDL_PauseAudioDevice(output.device, 1);
    for (std::atomic<Stream*>& slot : slots)
        if (Stream* s = slot.load(std::memory_order_relaxed)) s->playing.store(false, std::memory_order_release);
    return true;
}

bool freeStream(StreamId stream) {
    Stream* s = find(stream);
    if (!s) return false;
    slots[stream % kSlots].store(nullptr, std::memory_order_release);
    // The callback runs with the device locked: once the lock is ours it has let go of s.
    if (output.device) {
        SDL_LockAudioDevice(output.device);
        SDL_UnlockAudioDevice(output.device);
    }
    destroy(s);
    return true;
}

uint64_t length(StreamId stream) {
    Stream* s = find(stream);
    if (!s) return 0;
    std::unique_lock<std::mutex> lock(s->doneMutex);
    s->doneSignal.wait(lock, [s] { return s->done; });
    return s->endFrame.load(std::memory_order_acquire);
}

bool release() {
    // Closing the device first stops the callback for good.
    if (output.device) SDL_CloseAudioDevice(output.device);
    for (std::atomic<Stream*>& slot : slots)
        if (Stream* s = slot.exchange(nullptr, std::memory_order_acq_rel)) destroy(s);
    if (output.sdlAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const bool wasInitialized = output.initialized;
    output.initialized = false;
    output.sdlAudioStarted = false;
    output.device = 0;
    output.bufferFrames = 0;
    output.mixBuffer.clear();
    return wasInitialized;
}

}  // namespace platform::sound
