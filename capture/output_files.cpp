#include "capture/output_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace capture {
namespace {

// The pid in NAME when it is "<start><digits><end>", else 0.
pid_t pidIn(const std::string& name, const std::string& start, const std::string& end) {
    if (name.size() <= start.size() + end.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0)
        return 0;
    const std::string digits = name.substr(start.size(), name.size() - start.size() - end.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') return 0;
    return pid_t(std::stol(digits));
}

// Whether the capture that named its files with this pid has ended: no such process
// (a pid taken again by another program keeps them until that one ends too), or our own
// pid, which no other capture can hold while we run.
bool captureEnded(pid_t pid) { return pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH); }

bool ownedFile(const fs::path& path, bool folder) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && info.st_uid == geteuid() &&
           (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
}

bool isFrameFile(const std::string& name) {
    return name == "music.wav" ||
           (name.size() == 16 && name.compare(0, 6, "frame-") == 0 && name.compare(12, 4, ".png") == 0 &&
            name.find_first_not_of("0123456789", 6) == 12);
}

}  // namespace

OutputFiles::~OutputFiles() { discard(); }

bool OutputFiles::prepare(const std::string& output, Format chosen, std::string& error) {
    format = chosen;
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(output), ec).lexically_normal();
    if (ec || !path.has_filename()) {
        // "frames/" names the folder frames.
        path = path.parent_path();
    }
    if (ec || path.filename().empty() || path.filename() == "." || path.filename() == "..") {
        error = "cannot write " + output + ": not a file name";
        return false;
    }
    final = path.string();
    const fs::path folder = path.parent_path();
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "cannot write " + output + ": the folder " + folder.string() + " does not exist";
        return false;
    }
    if (stat(final.c_str(), &info) == 0) {
        if (format == Format::Mp4 && S_ISDIR(info.st_mode)) {
            error = "cannot write " + output + ": it is a folder";
            return false;
        }
        if (format == Format::Png) {
            if (!S_ISDIR(info.st_mode)) {
                error = "cannot write frames into " + output + ": it exists and is not a folder";
                return false;
            }
            if (!fs::is_empty(path, ec)) {
                error = "cannot write frames into " + output + ": the folder is not empty";
                return false;
            }
        }
    }
    removeStale(folder, "." + path.filename().string() + ".");
    prefix = (folder / ("." + path.filename().string() + "." + std::to_string(getpid()))).string();
    pending = prefix + ".tmp";
    if (format == Format::Png) {
        if (mkdir(pending.c_str(), 0777) != 0) {
            error = "cannot write " + output + ": " + std::strerror(errno);
            return false;
        }
    } else {
        const int fd = open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = "cannot write " + output + ": " + std::strerror(errno);
            return false;
        }
        close(fd);
    }
    claimed = true;
    return true;
}

// What a capture of the same output left behind when it was killed outright (SIGKILL,
// a power cut): its temporaries, named as ours are with the pid of a process that is gone.
// Only files of exactly those names and kinds go, and a frame folder only as far as it
// holds frames and music; anything else stays where it is.
void OutputFiles::removeStale(const fs::path& folder, const std::string& start) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) found.push_back(it->path());
    for (const fs::path& path : found) {
        std::string name = path.filename().string();
        bool removed = false;
        if (format == Format::Png) {
            const pid_t pid = pidIn(name, start, ".tmp");
            if (pid <= 0 || !captureEnded(pid) || !ownedFile(path, true)) continue;
            std::vector<fs::path> frames;
            for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
                if (isFrameFile(it->path().filename().string()) && ownedFile(it->path(), false))
                    frames.push_back(it->path());
            for (const fs::path& frame : frames) removed = unlink(frame.c_str()) == 0 || removed;
            if (rmdir(path.c_str()) == 0) removed = true;
            else if (removed) name += " (its frames and music; it holds other files, which stay)";
        } else {
            for (const char* end : {".tmp", ".video.mp4", ".wav"}) {
                const pid_t pid = pidIn(name, start, end);
                if (pid > 0 && captureEnded(pid) && ownedFile(path, false)) removed = unlink(path.c_str()) == 0;
            }
        }
        if (removed) staleNames.push_back(name);
    }
}

std::string OutputFiles::videoPath() const { return prefix + ".video.mp4"; }

std::string OutputFiles::wavPath() const {
    return format == Format::Png ? pending + "/music.wav" : prefix + ".wav";
}

std::string OutputFiles::framePattern() const { return pending + "/frame-%06d.png"; }

bool OutputFiles::commit(std::string& error) {
    if (std::rename(pending.c_str(), final.c_str()) != 0) {
        error = "cannot rename the finished output to " + final + ": " + std::strerror(errno);
        return false;
    }
    claimed = false;
    if (format == Format::Mp4) {
        unlink(videoPath().c_str());
        unlink(wavPath().c_str());
    }
    return true;
}

void OutputFiles::discard() {
    if (!claimed) return;
    claimed = false;
    std::error_code ec;
    if (format == Format::Png) {
        fs::remove_all(pending, ec);
    } else {
        unlink(pending.c_str());
        unlink(videoPath().c_str());
        unlink(wavPath().c_str());
    }
}

}  // namespace capture
