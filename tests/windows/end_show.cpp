// Ends a running show the ways Windows itself ends programs, for the tests under Wine:
//
//   end_show session <title>
//     finds the top-level window with that title and sends it what Windows sends when
//     the user logs off: WM_QUERYENDSESSION, then (the answer being yes) WM_ENDSESSION.
//     Exit status 0 when the window said yes; 2 when there was no such window, 3 when
//     it refused.
//   end_show ctrl-c <title> <program> [argument]
//     starts the program on this console (its process group), waits up to two minutes
//     for its window with that title, then sends the console's Ctrl+C to everything on
//     the console (this program ignores it itself) and waits for the program's end.
//     Prints "status N" with the program's exit status; exit status 0 when it ended.
//   end_show close <title>
//     waits up to two minutes for the top-level window with that title and posts it
//     WM_CLOSE, as its close box does. Exit status 0 when it was posted, 2 without it.
//   end_show box <caption>
//     waits up to two minutes for a message box with that caption, prints its text
//     (UTF-8, one line), and answers it with its default button, as Return would. Exit
//     status 0 when it was answered, 2 when there was no such box.
//   end_show owner <caption>
//     waits up to two minutes for a message box with that caption and prints the title
//     of the window that owns it (UTF-8, one line; an empty line for a box of its own),
//     leaving the box as it is. Exit status 0 when there was such a box, 2 without it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::wstring wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(n > 0 ? size_t(n - 1) : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), n);
    return result;
}

std::string narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), n, nullptr, nullptr);
    return result;
}

HWND waitWindow(const std::wstring& title, DWORD milliseconds, const wchar_t* windowClass = nullptr) {
    for (DWORD waited = 0; waited < milliseconds; waited += 100) {
        if (HWND window = FindWindowW(windowClass, title.c_str())) return window;
        Sleep(100);
    }
    return nullptr;
}

int closeWindow(const std::wstring& title) {
    HWND window = waitWindow(title, 120000);
    if (!window || !PostMessageW(window, WM_CLOSE, 0, 0)) {
        std::fprintf(stderr, "end_show: no window titled as asked\n");
        return 2;
    }
    return 0;
}

std::wstring textOf(HWND window) {
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

BOOL CALLBACK firstStaticText(HWND child, LPARAM found) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (_wcsicmp(className, L"Static") != 0 || GetWindowTextLengthW(child) == 0) return TRUE;
    *reinterpret_cast<std::wstring*>(found) = textOf(child);
    return FALSE;
}

int answerBox(const std::wstring& caption) {
    // Message boxes are dialogs, of the system's dialog class.
    HWND box = waitWindow(caption, 120000, L"#32770");
    if (!box) {
        std::fprintf(stderr, "end_show: no box captioned as asked\n");
        return 2;
    }
    // The text is the box's static control with text (the icon's has none); Windows
    // and Wine give it the id 0xFFFF.
    std::wstring text;
    if (HWND item = GetDlgItem(box, 0xFFFF)) text = textOf(item);
    if (text.empty()) EnumChildWindows(box, firstStaticText, reinterpret_cast<LPARAM>(&text));
    std::printf("%s\n", narrow(text).c_str());
    std::fflush(stdout);
    const LRESULT defaultButton = SendMessageW(box, DM_GETDEFID, 0, 0);
    const WPARAM button = HIWORD(defaultButton) == DC_HASDEFID ? LOWORD(defaultButton) : IDOK;
    PostMessageW(box, WM_COMMAND, button, 0);
    return 0;
}

int printOwner(const std::wstring& caption) {
    HWND box = waitWindow(caption, 120000, L"#32770");
    if (!box) {
        std::fprintf(stderr, "end_show: no box captioned as asked\n");
        return 2;
    }
    const HWND owner = GetWindow(box, GW_OWNER);
    std::printf("%s\n", owner ? narrow(textOf(owner)).c_str() : "");
    std::fflush(stdout);
    return 0;
}

int endSession(const std::wstring& title) {
    HWND window = waitWindow(title, 10000);
    if (!window) {
        std::fprintf(stderr, "end_show: no window titled as asked\n");
        return 2;
    }
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer) ||
        !answer) {
        std::fprintf(stderr, "end_show: the window refused to end the session\n");
        return 3;
    }
    // The program may end while it handles this: no answer is waited for beyond that.
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer);
    std::printf("session ended\n");
    return 0;
}

int controlC(const std::wstring& title, const char* program, const char* argument) {
    // A console of its own, which the show then shares: started from a shell with no
    // terminal, Wine gives this program a stand-in that takes no control events.
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "end_show: no console could be made (error %lu)\n", GetLastError());
        return 3;
    }
    std::wstring line = L"\"" + wide(program) + L"\"";
    if (argument) line += L" " + wide(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "end_show: could not start the program (error %lu)\n", GetLastError());
        return 2;
    }
    if (!waitWindow(title, 120000)) {
        std::fprintf(stderr, "end_show: the program showed no window titled as asked\n");
        TerminateProcess(process.hProcess, 99);
        return 2;
    }
    SetConsoleCtrlHandler(nullptr, TRUE);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        std::fprintf(stderr, "end_show: no console event could be sent (error %lu)\n", GetLastError());
        TerminateProcess(process.hProcess, 99);
        return 3;
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "end_show: the program did not end within a minute of Ctrl+C\n");
        TerminateProcess(process.hProcess, 99);
        return 4;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::printf("status %lu\n", status);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "session") == 0) return endSession(wide(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return closeWindow(wide(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "box") == 0) return answerBox(wide(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "owner") == 0) return printOwner(wide(argv[2]));
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "ctrl-c") == 0)
        return controlC(wide(argv[2]), argv[3], argc == 5 ? argv[4] : nullptr);
    std::fprintf(stderr, "usage: end_show session <title> | end_show ctrl-c <title> <program> [argument] | "
                         "end_show close <title> | end_show box <caption> | end_show owner <caption>\n");
    return 1;
}
