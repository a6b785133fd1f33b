// Files on a POSIX system: open(2) creates and refuses existing files by its flags.
#include "platform/files.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::FILE* openCreatingEmpty(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "r");
    if (!file) ::close(fd);
    return file;
}

bool writeNewFile(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::FILE* out = ::fdopen(fd, "w");
    if (!out) {
        ::close(fd);
        return false;
    }
    const size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, out) == length;
    return std::fclose(out) == 0 && written;
}

}  // namespace platform
