/*
 * Claims a hidden temporary beside the output, hands out names built from it, and renames it into
 * place once the capture is complete. prepare has to come first: it picks the format row, resolves
 * the final path and builds the prefix that the other names extend. The claimed flag then says
 * whether a temporary exists, and commit or discard ends that claim; the destructor calls discard,
 * so an abandoned capture cleans up after itself. For the null device nothing is claimed and
 * commit succeeds at once. Leftovers of ended captures are matched by name, pid, owner and kind
 * before they are removed.
 */
#include "capture/output_files.h"

#include "capture/parts.h"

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
    // The size test keeps at least one character between start and end, so the two cannot overlap:
    // with start ".out.mp4." and end ".tmp", ".out.mp4.123.tmp" leaves "123".
    if (name.size() <= start.size() + end.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0)
        return 0;
    const std::string digits = name.substr(start.size(), name.size() - start.size() - end.size());
    // Nine digits at most, 999999999, fit a 32-bit pid, so stol cannot overflow. A leading zero is
    // refused because to_string never writes one, which also keeps 0 free to mean no match.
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

// What a frame folder of ours holds: frames, the soundtrack and, for a part, its description.
bool isFrameFolderFile(const std::string& name) {
    return name == soundtrackName || name == partDescriptionName || isFrameFileName(name);
}

// A part of --jobs, or a worker's temporary of one: part-K.mp4, part-K/, .part-K[.mp4].PID.*
bool isPartName(const std::string& name) {
    const size_t start = name[0] == '.' ? 1 : 0;
    if (name.compare(start, 5, "part-") != 0) return false;
    const size_t digitsEnd = name.find_first_not_of("0123456789", start + 5);
    if (digitsEnd == start + 5) return false;
    const std::string rest = digitsEnd == std::string::npos ? "" : name.substr(digitsEnd);
    if (start == 0) return rest.empty() || rest == ".mp4";
    // A hidden name needs something after the digits: ".part-3.mp4.812.tmp" leaves ".mp4.812.tmp"
    // and passes, a bare ".part-3" does not.
    return rest.size() > 1 && rest[0] == '.';
}

// Removes the frames, soundtrack and part description in a folder of ours, then the
// folder if that emptied it. Whether anything went.
bool removeFrameFolder(const fs::path& path) {
    std::error_code ec;
    std::vector<fs::path> frames;
    // The names are gathered first, since removing entries during the walk could make the iterator
    // skip or repeat some.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (isFrameFolderFile(it->path().filename().string()) && ownedFile(it->path(), false))
            frames.push_back(it->path());
    bool removed = false;
    // unlink stands before the or, so an earlier success does not skip the files after it.
    for (const fs::path& frame : frames) removed = unlink(frame.c_str()) == 0 || removed;
    // rmdir refuses a folder that still holds something, which is what keeps foreign files in
    // place.
    return rmdir(path.c_str()) == 0 || removed;
}

}  // namespace

std::string unwritableKind(const std::string& path, bool& nullDevice) {
    nullDevice = false;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return "";
    // Checked first because lstat describes the link, not its target: even a link to /dev/null is
    // refused.
    if (S_ISLNK(info.st_mode)) {
        std::error_code ec;
        const fs::path to = fs::read_symlink(path, ec);
        return ec ? "a symbolic link" : "a symbolic link to " + to.string();
    }
    if (S_ISCHR(info.st_mode)) {
        struct stat null {};
        if (stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == info.st_rdev) {
            nullDevice = true;
            return "";
        }
        return "a character device";
    }
    if (S_ISBLK(info.st_mode)) return "a block device";
    if (S_ISFIFO(info.st_mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "";
}

OutputFiles::~OutputFiles() { discard(); }

bool OutputFiles::prepare(const std::string& output, Format chosen, std::string& error) {
    row = &formatRow(chosen);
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
    const std::string kind = unwritableKind(final, toNullDevice);
    if (!kind.empty()) {
        error = "cannot write " + output + ": it is " + kind + ", not " + (row->folder ? "a folder" : "a file");
        return false;
    }
    // Returning before the claim leaves claimed false, so a later discard has no temporary to
    // remove.
    if (toNullDevice) return true;
    if (lstat(final.c_str(), &info) == 0) {
        if (!row->folder && S_ISDIR(info.st_mode)) {
            error = "cannot write " + output + ": it is a folder";
            return false;
        }
        if (row->folder) {
            if (!S_ISDIR(info.st_mode)) {
                error = "cannot write frames into " + output + ": it exists and is not a folder";
                return false;
            }
            // An empty folder may stay, as rename replaces it. is_empty gives false on an error
            // too, so a folder that cannot be read is refused here.
            if (!fs::is_empty(path, ec)) {
                error = "cannot write frames into " + output + ": the folder is not empty";
                return false;
            }
        }
    }
    // Goes before the claim: a leftover bearing our own reused pid would otherwise make the mkdir
    // or the exclusive open below fail.
    removeStale(folder, "." + path.filename().string() + ".");
    prefix = (folder / ("." + path.filename().string() + "." + std::to_string(getpid()))).string();
    pending = prefix + ".tmp";
    if (row->folder) {
        if (mkdir(pending.c_str(), 0777) != 0) {
            error = "cannot write " + output + ": " + std::strerror(errno);
            return false;
        }
    } else {
        // O_EXCL fails when the name exists, even as a dangling link. The empty file only holds
        // the name, so the descriptor is closed at once.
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
        // Tested before the format split, since the parts folder is named the same way for files
        // and for frame folders.
        const pid_t partsPid = pidIn(name, start, ".parts");
        if (partsPid > 0) {
            if (!captureEnded(partsPid) || !ownedFile(path, true)) continue;
            std::vector<fs::path> inside;
            for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
                if (isPartName(it->path().filename().string())) inside.push_back(it->path());
            for (const fs::path& part : inside) {
                if (ownedFile(part, true)) removed = removeFrameFolder(part) || removed;
                else if (ownedFile(part, false)) removed = unlink(part.c_str()) == 0 || removed;
            }
            if (rmdir(path.c_str()) == 0) removed = true;
            else if (removed) name += " (its parts; it holds other files, which stay)";
        } else if (row->folder) {
            const pid_t pid = pidIn(name, start, ".tmp");
            if (pid <= 0 || !captureEnded(pid) || !ownedFile(path, true)) continue;
            removed = removeFrameFolder(path);
            if (removed && fs::exists(path, ec)) name += " (its frames and music; it holds other files, which stay)";
        } else {
            // At most one ending leaves bare digits: ".out.mp4.55.video.mp4" gives 55 with
            // ".video.mp4" and 0 with the rest, so a later pass does not overwrite removed.
            for (const char* end : {".tmp", ".video.mp4", ".wav", ".list.txt"}) {
                const pid_t pid = pidIn(name, start, end);
                if (pid > 0 && captureEnded(pid) && ownedFile(path, false)) removed = unlink(path.c_str()) == 0;
            }
        }
        if (removed) staleNames.push_back(name);
    }
}

std::string OutputFiles::videoPath() const { return prefix + ".video.mp4"; }

std::string OutputFiles::wavPath() const {
    // Inside the pending folder the soundtrack moves along with the rename; beside a file it is an
    // intermediate that commit unlinks.
    return row->folder ? pending + "/" + soundtrackName : prefix + ".wav";
}

std::string OutputFiles::listPath() const { return prefix + ".list.txt"; }

std::string OutputFiles::framePattern() const { return pending + "/" + capture::framePattern; }

std::string OutputFiles::partsFolder(std::string& error) {
    if (!parts.empty()) return parts;
    const std::string folder = prefix + ".parts";
    if (mkdir(folder.c_str(), 0777) != 0) {
        error = "cannot make a folder for the parts beside " + final + ": " + std::strerror(errno);
        return "";
    }
    // Kept only after mkdir succeeded, so removeParts cannot delete a folder that was not made
    // here.
    parts = folder;
    return parts;
}

void OutputFiles::removeParts() {
    if (parts.empty()) return;
    std::error_code ec;
    fs::remove_all(parts, ec);
    parts.clear();
}

bool OutputFiles::commit(std::string& error) {
    if (toNullDevice) return true;
    // Both names lie in one folder, so the rename stays on one file system and swaps the output in
    // a single step. On failure claimed stays set and discard still cleans up.
    if (std::rename(pending.c_str(), final.c_str()) != 0) {
        error = "cannot rename the finished output to " + final + ": " + std::strerror(errno);
        return false;
    }
    claimed = false;
    if (!row->folder) {
        unlink(videoPath().c_str());
        unlink(wavPath().c_str());
        unlink(listPath().c_str());
    }
    removeParts();
    return true;
}

void OutputFiles::discard() {
    removeParts();
    if (!claimed) return;
    claimed = false;
    std::error_code ec;
    if (row->folder) {
        // The folder was made by prepare, so all of it goes, unlike a stale one, where
        // removeFrameFolder picks files by name.
        fs::remove_all(pending, ec);
    } else {
        unlink(pending.c_str());
        unlink(videoPath().c_str());
        unlink(wavPath().c_str());
        unlink(listPath().c_str());
    }
}

}  // namespace capture
