// capture/output_files.h: the output under a temporary name in its own folder until it
// is complete, so that the final name only ever holds a whole video (or frame folder).
//
// For out.mp4 in DIR: DIR/.out.mp4.PID.tmp (the finished MP4 before its rename), with
// DIR/.out.mp4.PID.video.mp4 (the encoded frames), DIR/.out.mp4.PID.wav (the
// soundtrack) and, for a join, DIR/.out.mp4.PID.list.txt (the parts) beside it while it
// is made. For a frame folder DIR/frames:
// DIR/.frames.PID.tmp/, holding the frames and music.wav. The segments of --jobs are
// rendered into DIR/.out.mp4.PID.parts/. Those of a capture of the same output that was
// killed before it could remove them go at the next one's start.
//
// What may stand at the output path: nothing, or what the format writes (a regular
// file, or an empty folder for frames), which is replaced. The null device (/dev/null,
// or another node of it) takes nothing: the capture renders and keeps nothing. Anything
// else (another device, a FIFO, a socket, a symbolic link) is refused with what it is.
#pragma once
#include "capture/formats.h"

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
    // The null device: nothing is written, nothing claimed, nothing to commit.
    bool discarding() const { return toNullDevice; }
    const std::vector<std::string>& staleRemoved() const { return staleNames; }  // their names
    const std::string& finalPath() const { return final; }
    const std::string& pendingPath() const { return pending; }
    std::string videoPath() const;   // a file format's encoded frames before muxing
    std::string wavPath() const;
    std::string listPath() const;    // a file format's list of parts to join
    std::string framePattern() const; // a folder format's: ffmpeg's numbered-file pattern
    // The folder for the parts of --jobs, made on the first call; "" with a message in
    // error when it cannot be made. It goes with the rest at commit or discard.
    std::string partsFolder(std::string& error);
    bool commit(std::string& error);  // renames into place; the intermediates go
    void discard();

private:
    void removeStale(const std::filesystem::path& folder, const std::string& start);
    void removeParts();

    const FormatRow* row = nullptr;
    std::string final, pending, prefix, parts;
    bool claimed = false;
    bool toNullDevice = false;
    std::vector<std::string> staleNames;
};

// What stands at PATH when it is not something the capture may replace or write into:
// "a symbolic link to X", "a character device", "a FIFO (named pipe)"...; "" otherwise.
// The null device is "" too, with nullDevice set.
std::string unwritableKind(const std::string& path, bool& nullDevice);

}  // namespace capture
