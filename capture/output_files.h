// capture/output_files.h: the output under a temporary name in its own folder until it
// is complete, so that the final name only ever holds a whole video (or frame folder).
//
// For out.mp4 in DIR: DIR/.out.mp4.PID.tmp (the finished MP4 before its rename), with
// DIR/.out.mp4.PID.video.mp4 (the encoded frames) and DIR/.out.mp4.PID.wav (the
// soundtrack) beside it while it is made. For a frame folder DIR/frames:
// DIR/.frames.PID.tmp/, holding the frames and music.wav. Those of a capture of the same
// output that was killed before it could remove them go at the next one's start.
#pragma once
#include "capture/options.h"

#include <filesystem>
#include <string>
#include <vector>

namespace capture {

class OutputFiles {
public:
    OutputFiles() = default;
    ~OutputFiles();  // discards whatever was not committed
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Resolves the path against the current folder, checks that it can be written and
    // claims the temporary name. False with a message otherwise; nothing is left behind.
    // Removes first the temporaries of earlier captures of this output that have ended.
    bool prepare(const std::string& output, Format format, std::string& error);
    const std::vector<std::string>& staleRemoved() const { return staleNames; }  // their names
    const std::string& finalPath() const { return final; }
    const std::string& pendingPath() const { return pending; }
    std::string videoPath() const;   // MP4: the encoded frames before muxing
    std::string wavPath() const;
    std::string framePattern() const; // PNG: ffmpeg's numbered-file pattern
    bool commit(std::string& error);  // renames into place; the intermediates go
    void discard();

private:
    void removeStale(const std::filesystem::path& folder, const std::string& start);

    Format format = Format::Mp4;
    std::string final, pending, prefix;
    bool claimed = false;
    std::vector<std::string> staleNames;
};

}  // namespace capture
