// platform/posix/regular_file.h: opening the files the show reads, which must be regular
// files, on a POSIX system. Private to the POSIX back ends (files_posix.cpp, the picture
// and MP3 readers).
//
// The settings file, the pictures and the music are read from start to end by the thread
// that starts the show. Under one of their names a FIFO nobody writes to would block
// that thread for ever, and a device such as /dev/zero would feed it without end: such a
// file is refused from what it is, before it is read, and its opening never blocks.
//
// For the POSIX systems the desktop back ends run on (the page's runtime emulates the
// same calls).
#pragma once
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// What a file that is not a regular one is, for the line that refuses it.
inline std::string notRegularFile(mode_t mode) {
    const char* kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "of an unknown kind";
    return std::string("not a regular file but ") + kind;
}

// A descriptor open for reading on path, or -1 with why in `why`: the system's reason
// ("No such file or directory", "Too many levels of symbolic links", ...) or what kind
// of file it is when it is not a regular one. Symbolic links are followed. With
// createMissing a missing file is made, empty (nothing is ever written into it). The
// descriptor is blocking, closed on exec; the caller closes it.
inline int openRegularFile(const char* path, bool createMissing, std::string& why) {
    if (!path) {
        why = "no file name";
        return -1;
    }
    // Looked at before it is opened: opening a device can have effects of its own.
    struct stat info {};
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        why = notRegularFile(info.st_mode);
        return -1;
    }
    // Non-blocking only while it opens: a FIFO put there since would block the opening.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (createMissing ? O_CREAT : 0);
    int fd;
    do fd = ::open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = S_ISREG(info.st_mode) ? std::strerror(errno) : notRegularFile(info.st_mode);
        ::close(fd);
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    why.clear();
    return fd;
}

}  // namespace platform
