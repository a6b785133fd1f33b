// capture/options.h: the command line of velorin-capture.
//
// Everything is checked here, before anything is rendered, so that a bad request fails
// at once with a message instead of after minutes of rendering.
#pragma once
#include "capture/formats.h"

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

struct Size {
    int width = 0;
    int height = 0;
};

// Frames per second as num / den, e.g. 30000 / 1001.
struct FrameRate {
    uint32_t num = 60;
    uint32_t den = 1;
};

// Segment `index` (from 1) of `count` equal stretches of what the capture writes.
struct Segment {
    uint32_t index = 0;
    uint32_t count = 0;  // 0: not a segment, the whole
};

struct Options {
    std::string output;          // as given; empty for the default of the format
    Format format = Format::Mp4;
    Size video{1920, 1080};
    Size picture{};              // filled in from the video size when not given
    FrameRate rate;
    bool seedGiven = false;
    uint32_t seed = 0;
    uint64_t startNs = 0;        // frames before this are rendered but not written
    uint64_t durationNs = 0;     // 0: until the show ends by itself
    std::string dataFolder;      // empty: the current folder
    int crf = 20;
    std::string preset = "superfast";
    bool offscreen = false;      // forced; also chosen when no display is named
    std::string frameTimes;      // where to log each frame's render time; empty: nowhere
    uint32_t jobs = 0;           // segments rendered side by side; 0: what the machine holds
    Segment segment;             // render only this one, into a part
    bool join = false;           // join the parts below into the output
    std::vector<std::string> parts;
};

// Limits that keep a request sane: every frame buffer stays under a few hundred MB, and
// the trail's 128-pixel capture square must lie inside the picture.
inline constexpr int largestSide = 8192;
inline constexpr int smallestPicture = 128;
inline constexpr uint64_t longestSecond = 3600;
inline constexpr uint32_t mostJobs = 256;
inline constexpr uint32_t mostSegments = 10000;

enum class ParseResult { Run, Help, Version, Error };

ParseResult parseOptions(int argc, char** argv, Options& options, std::string& error);
std::string helpText();
std::string versionText();  // "velorin-capture <version>" and a line break
// Where the output goes when -o is not given: the format's default, or for a segment
// velorin-part-K-of-N with the format's ending.
std::string defaultOutput(const Options& options);

// The largest 4:3 picture with even sides that fits the video.
Size largestFourByThree(Size video);

}  // namespace capture
