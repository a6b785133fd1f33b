/*
 * Converts between frame numbers, show times and sound samples, and cuts a request into segments.
 * It works in whole numbers, so that separate processes get the same boundaries.
 */
#include "capture/segments.h"

#include "script/frame_script.h"

#include <cmath>

namespace capture {
namespace {

__extension__ typedef unsigned __int128 Wide;

}  // namespace

uint64_t frameTime(uint64_t index, FrameRate rate) {
    // Rounds down, while firstFrameAt rounds up, so the two agree: at 30 fps frame 1 is at
    // 33333333 ns, and that time gives frame 1 again.
    return uint64_t(Wide(index) * rate.den * nanosecondsPerSecond / rate.num);
}

uint64_t firstFrameAt(uint64_t t, FrameRate rate) {
    const Wide perFrame = Wide(rate.den) * nanosecondsPerSecond;
    return uint64_t((Wide(t) * rate.num + perFrame - 1) / perFrame);
}

uint64_t sampleAtFrame(uint64_t index, FrameRate rate, uint32_t sampleRate) {
    return uint64_t(Wide(index) * rate.den * sampleRate / rate.num);
}

uint64_t showLengthNs() { return uint64_t(std::llround(showLength * double(nanosecondsPerSecond))); }

FrameSpan requestedSpan(const Options& o) {
    FrameSpan span;
    span.first = firstFrameAt(o.startNs, o.rate);
    const uint64_t showEnd = showLengthNs();
    span.toShowEnd = o.durationNs == 0 || o.startNs + o.durationNs >= showEnd;
    span.end = firstFrameAt(span.toShowEnd ? showEnd : o.startNs + o.durationNs, o.rate);
    return span;
}

FrameSpan segmentSpan(const FrameSpan& whole, Segment s) {
    if (s.count == 0) return whole;
    const uint64_t frames = whole.frames();
    if (frames < s.count) return FrameSpan{whole.first, whole.first, false};
    FrameSpan part;
    // Each segment ends where the next begins, without gap or overlap: 10 frames in 3 segments
    // give 0 to 3, 3 to 6 and 6 to 10.
    part.first = whole.first + uint64_t(Wide(frames) * (s.index - 1) / s.count);
    part.end = whole.first + uint64_t(Wide(frames) * s.index / s.count);
    part.toShowEnd = whole.toShowEnd && s.index == s.count;
    return part;
}

}  // namespace capture
