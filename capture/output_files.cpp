#include "capture/output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace capture {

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
