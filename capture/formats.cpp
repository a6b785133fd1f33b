/*
 * Holds the table of output formats and the lookups on it, by enum value and by command-line name.
 * Each row carries its fixed properties and a function that turns an EncoderTarget into ffmpeg's
 * output arguments. The frame file names made and recognised here follow the same numbering as the
 * pattern given to ffmpeg.
 */
#include "capture/formats.h"

#include <cstdio>

namespace capture {
namespace {

std::vector<std::string> threadArguments(const EncoderTarget& t) {
    if (t.threads <= 0) return {};
    return {"-threads", std::to_string(t.threads)};
}

std::vector<std::string> mp4Output(const EncoderTarget& t) {
    std::vector<std::string> args = {"-c:v", "libx264", "-preset", t.preset, "-crf", std::to_string(t.crf)};
    const std::vector<std::string> threads = threadArguments(t);
    args.insert(args.end(), threads.begin(), threads.end());
    // Tagged with the HD matrix it was converted with, which is what players assume at HD sizes.
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                             "-color_trc", "bt709", "-color_range", "tv", "-f", "mp4", t.file});
    return args;
}

std::vector<std::string> pngOutput(const EncoderTarget& t) {
    std::vector<std::string> args = {"-c:v", "png"};
    const std::vector<std::string> threads = threadArguments(t);
    args.insert(args.end(), threads.begin(), threads.end());
    // The number replaces the pattern's %06d: firstIndex 1200 with frame-%06d.png starts at
    // frame-001200.png.
    args.insert(args.end(), {"-f", "image2", "-start_number", std::to_string(t.firstIndex), t.file});
    return args;
}

// Values go by position, in FormatRow's field order. The first row is also formatRow's fallback,
// and a non-empty extraFilters must begin with a comma because it is appended to a filter chain.
const std::vector<FormatRow> table = {
    {Format::Mp4, "mp4", "H.264 (yuv420p, BT.709) with AAC audio (default)", false, true, true, true, "velorin.mp4",
     "an MP4 file", ".mp4", ",scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", mp4Output},
    {Format::Png, "png",
     "frame-NNNNNN.png, numbered by the frame's index in the show, plus music.wav of exactly the frames' length",
     true, false, false, false, "velorin-frames", "a folder that must not exist or be empty", "", "", pngOutput},
};

}  // namespace

const std::vector<FormatRow>& formatTable() { return table; }

const FormatRow& formatRow(Format format) {
    for (const FormatRow& row : table)
        if (row.format == format) return row;
    return table.front();
}

const FormatRow* findFormat(const std::string& name) {
    for (const FormatRow& row : table)
        if (name == row.name) return &row;
    return nullptr;
}

std::string frameFileName(uint64_t index) {
    char name[40];
    // Six digits is a minimum, so index 1234567 gives frame-1234567.png; the longest 64-bit index
    // still fits the buffer.
    std::snprintf(name, sizeof name, "frame-%06llu.png", (unsigned long long)index);
    return name;
}

bool isFrameFileName(const std::string& name) {
    // Wraps round for names under four characters, but the size test comes first and ends the
    // check. Sixteen is 6 for "frame-", 6 digits and 4 for ".png"; in frame-000012.png the first
    // non-digit is at 12, which is digitsEnd.
    const size_t digitsEnd = name.size() - 4;
    return name.size() >= 16 && name.compare(0, 6, "frame-") == 0 && name.compare(digitsEnd, 4, ".png") == 0 &&
           name.find_first_not_of("0123456789", 6) == digitsEnd;
}

}  // namespace capture
