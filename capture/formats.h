// capture/formats.h: what the capture writes, one row per format. The command line
// (--format, its defaults and its help), the output's files and ffmpeg's arguments all
// read this table; nothing else in the capture asks which format it writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

enum class Format { Mp4, Png };

// What the encoder is to write, for a row's encoderOutput.
struct EncoderTarget {
    std::string file;          // the file, or a folder's numbered-file pattern
    uint64_t firstIndex = 0;   // the index in the show of the first frame
    int crf = 20;
    std::string preset;
    int threads = 0;           // 0: the encoder's own choice
};

struct FormatRow {
    Format format;
    const char* name;           // --format's value
    const char* help;           // --format's help text for it, one line
    bool folder;                // a folder of numbered frames, else one file
    bool soundInside;           // the music is muxed into the file, else music.wav beside the frames
    bool evenSides;             // the video's sides must be even
    bool encoderQuality;        // --crf and --preset apply
    const char* defaultOutput;  // -o's default
    const char* outputHelp;     // what -o names for it
    const char* partSuffix;     // after "velorin-part-K-of-N" for a segment's part
    // ffmpeg's filters after the flip and the bars (",..." or ""), then its output arguments.
    const char* extraFilters;
    std::vector<std::string> (*encoderOutput)(const EncoderTarget& target);
};

const std::vector<FormatRow>& formatTable();
const FormatRow& formatRow(Format format);
const FormatRow* findFormat(const std::string& name);  // null when no row is named so

// For a folder format: where frame `index` goes, and ffmpeg's pattern for them.
std::string frameFileName(uint64_t index);
inline constexpr const char* framePattern = "frame-%06d.png";
inline constexpr const char* soundtrackName = "music.wav";  // beside the frames of a folder format
bool isFrameFileName(const std::string& name);

}  // namespace capture
