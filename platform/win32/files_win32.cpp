// Files on Windows, named in UTF-16: CreateFileW creates a missing file (OPEN_ALWAYS) or
// refuses an existing one (CREATE_NEW); the C library's "x" mode does not exist here.
#include "platform/files.h"

#include "platform/win32/win32.h"

#include <cstring>
#include <string>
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

// The system's words for its last error, without the line end it puts after them.
std::string lastError() {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string why = "error " + std::to_string(code);
    if (length && text) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
        why.assign(size_t(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, int(length), why.data(), bytes, nullptr, nullptr);
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
    }
    LocalFree(text);
    return why;
}
}  // namespace

std::FILE* openCreatingEmpty(const char* path, std::string& why) {
    const std::wstring name = win32::widen(path);
    if (name.empty()) {
        why = "no file name";
        return nullptr;
    }
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = lastError();
        return nullptr;
    }
    // A pipe or a console under that name is not read: only a file on a disk.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        why = "not a regular file";
        return nullptr;
    }
    std::FILE* file = streamOver(handle, _O_RDONLY | _O_TEXT, "r");
    if (!file) why = "it could not be read";
    return file;
}

std::string writeNewFile(const char* path, const char* text) {
    const std::wstring name = win32::widen(path);
    if (name.empty()) return "no file name";
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS ? std::string() : lastError();
    // Each line end is written as Windows' CR LF, as in the config.ini of the release, so
    // that the file reads as lines in any editor a user opens it with.
    std::string lines;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') lines += '\r';
        lines += *c;
    }
    std::FILE* out = streamOver(handle, _O_WRONLY | _O_BINARY, "wb");
    if (!out) return "it could not be written";
    const bool written = std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
    const bool closed = std::fclose(out) == 0;
    if (written && closed) return {};
    DeleteFileW(name.c_str());  // half a settings file would be read as the user's
    return "it could not be written";
}

}  // namespace platform
