// sound/sound_tables.h: the two tables a playing stream keeps, private to the sound core
// (and its tests and tools): a ring of its latest decoded samples and its level table.
//
// Glossary
//   grow-only table  storage in fixed-size chunks reached through a pointer table that is
//                    allocated up front, so that an element never moves once written. One
//                    thread writes and then publishes the new size; any thread reads below
//                    a size it has loaded, without a lock.
//   block            blockFrames consecutive frames of the stream, from frame 0 on.
//                    blockFrames is the largest divisor of the 20 ms window of at most 64
//                    frames: 63 at 44.1 and 22.05 kHz, 64 at 48 and 32 kHz, never below 40
//                    at any MPEG rate.
//   level entry      for block b, the peak absolute sample value of both channels over the
//                    20 ms that end with it, frames [(b + 1) * blockFrames - window,
//                    (b + 1) * blockFrames), cut at frame 0.
//   reading          the level at a playback position: the entry of the last block that
//                    ends at or before it, times 400, so that full scale (32768) reads
//                    512 x 25600. 0 at frame 0 and for a block not yet reached.
//
// The level table is fed samples in pieces of any size, from whatever decodes them, so
// every build keeps the same scale whichever MP3 reader decodes the file.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sound {

// A full-scale sample (32768) reads 512 x 25600.
inline constexpr uint32_t kReadingPerSampleStep = 400;
static_assert(32768u * kReadingPerSampleStep == 512u * 25600u);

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

// A stream's decoded frames on their way to the output: the last kFrames frames written,
// in a ring of fixed size, so that the memory a stream takes does not depend on its length.
// One thread writes; the mixing thread copies frames out without a lock and learns
// afterwards which of them the writer may have overwritten meanwhile. Each frame is one
// atomic 32-bit word (left, right), so a frame read while it is overwritten is a stale or
// a new frame, never a torn one, and is thrown away.
class SampleRing {
public:
    static constexpr uint64_t kFrames = uint64_t(1) << 19;  // 11.9 s at 44.1 kHz, 2 MiB

    SampleRing() : frames_(new std::atomic<uint32_t>[kFrames]) {}
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    // Writer: appends `count` frames (interleaved stereo s16) and publishes them; each one
    // overwrites the frame kFrames before it.
    void write(const int16_t* interleavedStereo, size_t count);
    uint64_t written() const { return written_.load(std::memory_order_acquire); }

    // Any thread: frames [from, from + count) into out, as far as they are written. Returns
    // how many from `from` on were written and still held when the copy ended; with
    // `overwritten` set when `from` itself had already been overwritten (then 0).
    size_t read(uint64_t from, int16_t* out, size_t count, bool& overwritten) const;

private:
    std::unique_ptr<std::atomic<uint32_t>[]> frames_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> reserved_{0};  // frames the writer may be writing: below it
};

class LevelTable {
public:
    explicit LevelTable(uint32_t rate);  // the stream's rate in frames a second

    // Writer (one thread): the stream's next `frames` frames, interleaved stereo s16;
    // appends an entry for every block they complete and publishes them. False once the
    // table is full.
    bool add(const int16_t* interleavedStereo, size_t frames);

    // Any thread, lock-free: the reading at a playback position, one table read.
    uint32_t reading(uint64_t position) const;

    uint32_t blockFrames() const { return blockFrames_; }
    uint32_t windowFrames() const { return blockFrames_ * windowBlocks_; }

private:
    // One entry per block (2 bytes for every 40 to 64 frames): about 5 MiB for an hour
    // of music at 44.1 kHz. It holds 2^24 blocks, more than 4.6 hours at 48 kHz; past
    // that the level reads 0.
    using PeakTable = GrowOnlyArray<uint16_t, 14, 1024>;

    uint32_t blockFrames_ = 0;
    uint32_t windowBlocks_ = 0;
    PeakTable windowPeaks_;
    // Writer only.
    std::vector<uint16_t> recentPeaks_;  // ring of the last windowBlocks_ block peaks
    uint64_t blocks_ = 0;
    uint32_t blockPeak_ = 0;
    uint32_t blockFill_ = 0;
    bool full_ = false;
};

}  // namespace sound
