// UTF-8 and UTF-16, as the Windows back ends hand text to the system and back.
#include "platform/win32/win32.h"

namespace platform::win32 {

std::wstring widen(const char* utf8) {
    if (!utf8 || !*utf8) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), length);
    wide.resize(size_t(length - 1));
    return wide;
}

std::string narrow(const wchar_t* utf16) {
    if (!utf16 || !*utf16) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16, -1, text.data(), length, nullptr, nullptr);
    text.resize(size_t(length - 1));
    return text;
}

}  // namespace platform::win32
