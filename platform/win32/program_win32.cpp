// The program's own path and command line, and the user's settings folder (%APPDATA%),
// from the system, as UTF-8.
#include "platform/program.h"

#include "platform/win32/win32.h"

#include <shellapi.h>
#include <shlobj.h>

namespace platform {

std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return win32::narrow(path.c_str());
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);  // cut short: the buffer was too small
    }
}

std::vector<std::string> commandLine() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    if (!arguments) return result;
    for (int i = 1; i < count; ++i) result.push_back(win32::narrow(arguments[i]));
    LocalFree(arguments);
    return result;
}

std::string userConfigFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return {};
    return win32::narrow(folder);
}

const char* noConfigFolderReason() { return "Windows names no Application Data folder (%APPDATA%) for this user"; }

}  // namespace platform
