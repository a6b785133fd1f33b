// Files on Windows, named in UTF-16: CreateFileW creates a missing file (OPEN_ALWAYS) or
// refuses an existing one (CREATE_NEW); the C library's "x" mode does not exist here.
#include "platform/files.h"

#include "platform/win32/win32.h"

#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace platform {
namespace {
// A C stream over a handle the stream then owns; nullptr (handle closed) on failure.
std::FILE* streamOver(HANDLE handle, int flags, const char* mode) {
    const int fd = _open_osfhandle(intptr_t(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    if (!file) _close(fd);
    return file;
}
}  // namespace

std::FILE* openCreatingEmpty(const char* path) {
    const std::wstring name = win32::widen(path);
    if (name.empty()) return nullptr;
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return streamOver(handle, _O_RDONLY | _O_TEXT, "r");
}

bool writeNewFile(const char* path, const char* text) {
    const std::wstring name = win32::widen(path);
    if (name.empty()) return false;
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Binary: the settings keep the line ends they are written with.
    std::FILE* out = streamOver(handle, _O_WRONLY | _O_BINARY, "wb");
    if (!out) return false;
    const size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, out) == length;
    return std::fclose(out) == 0 && written;
}

}  // namespace platform
