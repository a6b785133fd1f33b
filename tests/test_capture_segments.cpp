// The capture's split into segments, in-process: which frames each segment holds, what
// a part says about itself and which sets of parts join, and how many segments the
// machine's cores and memory take by default.
#include "capture/machine.h"
#include "capture/parts.h"
#include "capture/segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace capture;

namespace {

// Checks the arithmetic that splits a capture into segments and puts it together again. request
// builds the Options for a stretch of the show; requestedSpan turns them into a range of frames
// and segmentSpan cuts one segment out of it. part carries such a segment on into a description,
// which the later tests write, read back, and put in order with orderParts. The last test works
// out default job and thread counts from made-up machines, so its results do not depend on the
// computer that runs it.
constexpr uint64_t second = 1000000000ull;

// A duration of 0 asks for everything up to the show's end, as the first span case expects. Both
// times are in nanoseconds.
Options request(uint64_t startNs, uint64_t durationNs, FrameRate rate = {60, 1}) {
    Options o;
    o.picture = {1440, 1080};
    o.startNs = startNs;
    o.durationNs = durationNs;
    o.rate = rate;
    return o;
}

TEST(CaptureSegments, SegmentsCoverTheSpanOnceInNearlyEqualRuns) {
    struct Case {
        const char* name;
        Options options;
        // Holds the first frame, the frame after the last one, and whether the span runs to the
        // show's end.
        FrameSpan expected;
    };
    // The bounds are the first frames at or after the two times. From 74.5 s at 60 fps that is
    // 74.5 * 60 = 4470, and 2 s more add 120 for 4590. At 30000/1001, 1 s falls at 29.97 and 2 s
    // at 59.94, which round up to 30 and 60.
    const Case cases[] = {
        {"the whole show at 60 fps", request(0, 0), {0, firstFrameAt(showLengthNs(), {60, 1}), true}},
        {"2 s from 74.5 s", request(74 * second + second / 2, 2 * second), {4470, 4590, false}},
        {"from the first frame at or after the start, at 30000/1001", request(second, second, {30000, 1001}),
         {30, 60, false}},
        {"a duration past the show's end runs to it", request(90 * second, 60 * second),
         {5400, firstFrameAt(showLengthNs(), {60, 1}), true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameSpan whole = requestedSpan(c.options);
        EXPECT_EQ(whole.first, c.expected.first);
        EXPECT_EQ(whole.end, c.expected.end);
        EXPECT_EQ(whole.toShowEnd, c.expected.toShowEnd);
        for (uint32_t n : {1u, 2u, 3u, 7u, 64u}) {
            if (n > whole.frames()) continue;  // refused: see below
            SCOPED_TRACE(n);
            // next carries the end of one segment to the start check of the following one, which
            // rules out both gaps and overlaps. shortest starts at the largest value so that the
            // first segment always replaces it.
            uint64_t next = whole.first, shortest = UINT64_MAX, longest = 0;
            for (uint32_t k = 1; k <= n; ++k) {
                const FrameSpan s = segmentSpan(whole, Segment{k, n});
                EXPECT_EQ(s.first, next) << "segment " << k << " starts where the one before ends";
                next = s.end;
                shortest = std::min(shortest, s.frames());
                longest = std::max(longest, s.frames());
                EXPECT_EQ(s.toShowEnd, whole.toShowEnd && k == n) << "only the last runs to the show's end";
            }
            EXPECT_EQ(next, whole.end);
            // Frames that do not divide evenly are spread one to a segment: 120 frames in 7
            // segments must give lengths of 17 and 18.
            EXPECT_LE(longest - shortest, 1u);
        }
    }
    // A span too short for its segments leaves them empty rather than overlapping.
    const FrameSpan tiny = requestedSpan(request(0, second / 20));
    // A twentieth of a second is 50 ms, which at 60 fps holds the frames at 0, 16.7 and 33.3 ms.
    // The one at exactly 50 ms is the end and is not counted.
    EXPECT_EQ(tiny.frames(), 3u);
    EXPECT_EQ(segmentSpan(tiny, Segment{4, 4}).frames(), 0u);
}

// --- Parts -----------------------------------------------------------------------------

NamedPart part(const std::string& name, uint32_t k, uint32_t n, uint32_t seed = 7) {
    // Describes segment k of n of the whole show. Everything but the arguments is fixed, so two
    // parts belong together unless a test gives them another count or seed.
    Options o = request(0, 0);
    o.seedGiven = true;
    o.seed = seed;
    const FrameSpan whole = requestedSpan(o);
    return NamedPart{name, describePart(o, "0123456789abcdef", Segment{k, n}, segmentSpan(whole, Segment{k, n}))};
}

// Comparing the text written again from the parsed description covers whatever the text holds,
// without listing its fields. optionsOf then has to recover the settings from it.
TEST(CaptureSegments, APartsDescriptionReadsBackAsWritten) {
    const NamedPart p = part("p", 2, 3);
    const std::string text = descriptionText(p.part);
    PartDescription read;
    std::string error;
    ASSERT_TRUE(readDescription(text, read, error)) << error;
    EXPECT_EQ(descriptionText(read), text);
    EXPECT_EQ(read.segment.index, 2u);
    EXPECT_EQ(read.frames.first, p.part.frames.first);
    Options o;
    ASSERT_TRUE(optionsOf(read, o, error)) << error;
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.picture.width, 1440);
    EXPECT_EQ(o.rate.num, 60u);

    // After texts that are no description or lack fields come three that contradict themselves:
    // segment 4 of 3, a count of 2 beside a segment out of 3, and frames that run backwards.
    for (const char* bad : {"", "an mp4's own comment", "velorin-capture-part seed=7",
                            "velorin-capture-part segments=3 segment=4/3 frames=0-10 end=frame",
                            "velorin-capture-part segments=2 segment=1/3 frames=0-10 end=frame",
                            "velorin-capture-part segments=3 segment=1/3 frames=10-0 end=frame"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(readDescription(bad, read, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(CaptureSegments, PartsJoinInOrderOnlyWhenTheyMakeOneWhole) {
    std::vector<size_t> order;
    std::string error;
    ASSERT_TRUE(orderParts({part("c", 3, 3), part("a", 1, 3), part("b", 2, 3)}, order, error)) << error;
    // The result holds positions in the list as given, not segment numbers: a is at 1, b at 2 and
    // c at 0.
    EXPECT_EQ(order, (std::vector<size_t>{1, 2, 0}));

    NamedPart gap = part("b", 2, 3);
    // Still segment 2 of 3 with matching settings, so nothing but the check of neighbouring frames
    // can refuse it. Segment 1 ends at 1947, and b now starts at 1948.
    gap.part.frames.first += 1;
    struct Refusal {
        const char* name;
        std::vector<NamedPart> parts;
        const char* message;
    };
    // With three parts the two that agree decide which one is named. With two there is no
    // majority, so the first is the measure and the second is named.
    const Refusal cases[] = {
        {"the odd one out is named", {part("a", 1, 3), part("b", 2, 3, 8), part("c", 3, 3)},
         "b does not belong with the other parts: it was rendered with --seed 8, they with --seed 7"},
        {"of two, the second", {part("a", 1, 2), part("b", 2, 2, 8)},
         "b does not belong with the other part: it was rendered with --seed 8, the other with --seed 7"},
        {"another split", {part("a", 1, 2), part("b", 2, 3), part("c", 2, 2)},
         "b does not belong with the other parts: it was rendered as one of 3 segments, they as one of 2 segments"},
        {"a segment missing", {part("a", 1, 3), part("c", 3, 3)}, "segment 2 of 3 is missing"},
        {"segments missing", {part("d", 4, 4)}, "segments 1, 2 and 3 of 4 are missing"},
        {"a segment twice", {part("a", 1, 2), part("b", 2, 2), part("a2", 1, 2)},
         "segment 1 of 2 is given twice: a and a2"},
        {"a part that does not follow", {part("a", 1, 3), gap, part("c", 3, 3)},
         "b does not start where a ends (frame 1948, not 1947)"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(orderParts(c.parts, order, error));
        EXPECT_EQ(error, c.message);
    }
}

// --- The default number of jobs ----------------------------------------------------------

TEST(CaptureSegments, TheDefaultJobsAreWhatTheCoresMemoryAndLengthHold) {
    constexpr uint64_t gib = 1ull << 30;
    Options timed = request(0, 0);
    timed.frameTimes = "times.txt";
    Options at4k = request(0, 0);
    at4k.video = {3840, 2160};
    // The 4:3 picture of a 2160-line video, 2160 * 4 / 3 = 2880 wide.
    at4k.picture = {2880, 2160};
    struct Case {
        const char* name;
        Options options;
        Machine machine;
        uint32_t jobs;
    };
    // The tightest limit wins. Cores allow one job for two, rounded down, so 15 give 7; length
    // allows one for 4 s, so 12 s give 3 even on 64 cores. Plain division would fit nine jobs of
    // 465 MB in 4 GiB, yet 6 are expected, so part of the memory stays unclaimed.
    const Case cases[] = {
        {"two cores: one job, as before", request(0, 0), {2, 16 * gib}, 1},
        {"fifteen cores: one job for two", request(0, 0), {15, 16 * gib}, 7},
        {"sixty-four cores", request(0, 0), {64, 64 * gib}, 24},  // 97 s in segments of 4 s
        {"memory unknown is no limit", request(0, 0), {8, 0}, 4},
        {"short of memory: a 1080p job takes about 465 MB", request(0, 0), {64, 4 * gib}, 6},
        {"a 4K job about 1.1 GB", at4k, {64, 4 * gib}, 2},
        {"never less than one", at4k, {64, gib / 2}, 1},
        {"a 5 s stretch is one segment", request(10 * second, 5 * second), {64, 64 * gib}, 1},
        {"a 12 s stretch three", request(10 * second, 12 * second), {64, 64 * gib}, 3},
        {"frame times time one process", timed, {64, 64 * gib}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaultJobs(c.options, c.machine), c.jobs);
    }
    // Threads are rounded up: 15 cores for 7 jobs are a little over 2 each, which gives 3. With
    // more jobs than cores a job still gets one thread.
    EXPECT_EQ(threadsPerJob(7, Machine{15, 0}), 3u);
    EXPECT_EQ(threadsPerJob(1, Machine{15, 0}), 15u);
    EXPECT_EQ(threadsPerJob(8, Machine{2, 0}), 1u);
}

}  // namespace
