// Files on a POSIX system: only regular files are read (posix/regular_file.h), and
// open(2) refuses an existing file by its flags.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/regular_file.h"

namespace platform {

std::FILE* openCreatingEmpty(const char* path, std::string& why) {
    const int fd = openRegularFile(path, true, why);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "r");
    if (!file) {
        why = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

std::string writeNewFile(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? std::string() : std::strerror(errno);
    std::FILE* out = ::fdopen(fd, "w");
    if (!out) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        ::unlink(path);
        return why;
    }
    const size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, out) == length;
    const bool closed = std::fclose(out) == 0;
    if (written && closed) return {};
    ::unlink(path);  // half a settings file would be read as the user's
    return "it could not be written";
}

}  // namespace platform
