// capture/segments.h: which frames a capture writes, and how they split into segments.
//
// Glossary
//   frame i      drawn at exactly i * D / N seconds of the show (frameTime).
//   span         the frames a capture writes: from the first at or after --start, up to
//                the first at or after --start + --duration, or to the show's own end.
//   show's end   where the closing fade runs out and the show ends itself; before the
//                frames reach it, only the script's figure for it (showLength) is known,
//                and a span that runs to it keeps running until the show has ended.
//   segment K/N  the K-th of N spans of (nearly) equal frame counts that together make
//                the span; the last one runs to the show's end when the span does.
#pragma once
#include "capture/options.h"

#include <cstdint>

namespace capture {

inline constexpr uint64_t nanosecondsPerSecond = 1000000000ull;

uint64_t frameTime(uint64_t index, FrameRate rate);  // in nanoseconds of the show
uint64_t firstFrameAt(uint64_t nanoseconds, FrameRate rate);  // the first frame drawn at or after it
// The first sample of frame `index` in music at sampleRate.
uint64_t sampleAtFrame(uint64_t index, FrameRate rate, uint32_t sampleRate);

// The script's length of the show, in nanoseconds.
uint64_t showLengthNs();

struct FrameSpan {
    uint64_t first = 0;
    uint64_t end = 0;        // one past the last; with toShowEnd, an estimate
    bool toShowEnd = false;  // runs until the show ends itself
    uint64_t frames() const { return end > first ? end - first : 0; }
};

// What the options ask to write, the segment they name if any aside.
FrameSpan requestedSpan(const Options& options);
// Segment K of N of a span; empty when the span has fewer than N frames.
FrameSpan segmentSpan(const FrameSpan& whole, Segment segment);

}  // namespace capture
