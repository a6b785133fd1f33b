// The level table: block peaks folded into 20 ms window peaks as samples arrive.
#include "sound/sound_tables.h"

#include <algorithm>
#include <cstring>

namespace sound {

LevelTable::LevelTable(uint32_t rate) {
    const uint32_t window = std::max<uint32_t>(1, rate / 50);
    uint32_t block = std::min<uint32_t>(64, window);
    while (window % block != 0) --block;
    blockFrames_ = block;
    windowBlocks_ = window / block;
    recentPeaks_.assign(windowBlocks_, 0);
}

bool LevelTable::add(const int16_t* interleavedStereo, size_t frames) {
    if (full_) return false;
    for (size_t i = 0; i < frames; ++i) {
        const int l = interleavedStereo[2 * i], r = interleavedStereo[2 * i + 1];
        blockPeak_ = std::max({blockPeak_, uint32_t(l < 0 ? -l : l), uint32_t(r < 0 ? -r : r)});
        if (++blockFill_ < blockFrames_) continue;
        recentPeaks_[blocks_ % windowBlocks_] = uint16_t(blockPeak_);
        size_t room = 0;
        uint16_t* entry = windowPeaks_.writable(size_t(blocks_), room);
        if (!entry) {
            full_ = true;
            break;
        }
        *entry = *std::max_element(recentPeaks_.begin(), recentPeaks_.end());
        ++blocks_;
        blockPeak_ = 0;
        blockFill_ = 0;
    }
    // A last partial block never gets an entry: positions inside it round down to the
    // block before.
    windowPeaks_.publish(size_t(blocks_));
    return !full_;
}

uint32_t LevelTable::reading(uint64_t position) const {
    const uint64_t block = position / blockFrames_;
    // Block 0 has no window behind it; a block the writer has not reached reads 0.
    if (block == 0 || block > windowPeaks_.size()) return 0;
    return uint32_t(*windowPeaks_.at(size_t(block - 1))) * kReadingPerSampleStep;
}

namespace {
uint32_t packFrame(const int16_t* frame) {
    uint32_t word = 0;
    std::memcpy(&word, frame, sizeof word);
    return word;
}
}  // namespace

void SampleRing::write(const int16_t* interleavedStereo, size_t count) {
    const uint64_t from = written_.load(std::memory_order_relaxed);
    // Readers that see any frame below stored from here on also see the reservation.
    reserved_.store(from + count, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < count; ++i)
        frames_[(from + i) & (kFrames - 1)].store(packFrame(interleavedStereo + 2 * i), std::memory_order_relaxed);
    written_.store(from + count, std::memory_order_release);
}

size_t SampleRing::read(uint64_t from, int16_t* out, size_t count, bool& overwritten) const {
    overwritten = false;
    const uint64_t written = written_.load(std::memory_order_acquire);
    if (from >= written) return 0;
    size_t n = size_t(std::min<uint64_t>(count, written - from));
    for (size_t i = 0; i < n; ++i) {
        const uint32_t word = frames_[(from + i) & (kFrames - 1)].load(std::memory_order_relaxed);
        std::memcpy(out + 2 * i, &word, sizeof word);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // Frames below `reserved - kFrames` may have been overwritten while they were copied.
    const uint64_t reserved = reserved_.load(std::memory_order_relaxed);
    const uint64_t oldestHeld = reserved > kFrames ? reserved - kFrames : 0;
    if (from < oldestHeld) {
        overwritten = true;
        return 0;
    }
    return n;
}

}  // namespace sound
