// The level table: block peaks folded into 20 ms window peaks as samples arrive.
#include "platform/sound_tables.h"

#include <algorithm>

namespace platform::sound {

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

}  // namespace platform::sound
