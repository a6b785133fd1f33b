// Message boxes on Windows: MessageBoxW, modal, owned by the display window when asked
// (it is then disabled while the box waits, and the box stays above it, in full screen
// too) and otherwise without an owner window.
//
// Two things the plain box does not do are added by a message hook on the calling
// thread while it waits: Escape in a Yes/No box answers No (the system's box has no
// Cancel button there, so Escape would do nothing), and an ending that arrives while it
// waits (a console event, a log-off) closes the box, after which the process ends.
#include "platform/dialogs.h"

#include "platform/process.h"
#include "platform/win32/win32.h"

#include <cstdio>

namespace platform::dialogs {
namespace {

Responder responder = nullptr;
HHOOK boxHook = nullptr;
bool boxIsYesNo = false;

LRESULT CALLBACK boxMessages(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && message) {
        const HWND box = message->hwnd ? GetAncestor(message->hwnd, GA_ROOT) : nullptr;
        if (box && endingRequested()) {
            PostMessageW(box, WM_COMMAND, boxIsYesNo ? IDNO : IDOK, 0);
        } else if (box && boxIsYesNo && message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) {
            PostMessageW(box, WM_COMMAND, IDNO, 0);
            return TRUE;  // taken
        }
    }
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

}  // namespace

Answer showMessageBox(const char* text, const char* caption, Icon icon, Buttons buttons, Owner owner) {
    if (responder) return responder(text, caption, icon, buttons);
    UINT style = buttons == Buttons::YesNo ? MB_YESNO : MB_OK;
    style |= icon == Icon::Warning ? MB_ICONWARNING
             : icon == Icon::Error ? MB_ICONERROR
             : icon == Icon::Information ? MB_ICONINFORMATION
                                         : 0;
    boxIsYesNo = buttons == Buttons::YesNo;
    boxHook = SetWindowsHookExW(WH_MSGFILTER, boxMessages, nullptr, GetCurrentThreadId());
    const HWND ownerWindow = owner == Owner::DisplayWindow ? win32::displayWindow() : nullptr;
    const int pressed = MessageBoxW(ownerWindow, win32::widen(text).c_str(), win32::widen(caption).c_str(), style);
    if (boxHook) UnhookWindowsHookEx(boxHook);
    boxHook = nullptr;
    if (endingRequested()) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        endProcess(1);  // returns only to a program that records its endings
    }
    if (pressed == 0) {  // no box could be made
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
    if (buttons == Buttons::YesNo) return pressed == IDYES ? Answer::Yes : Answer::No;
    return Answer::Ok;
}

// Started from Explorer, a Windows program has no console: nobody would read the line
// alone. It goes to standard error first, so that it is there while the box waits.
void showEndingLine(const char* line, const char* caption, Owner owner) {
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    showMessageBox(line, caption, Icon::Error, Buttons::Ok, owner);
}

void setResponder(Responder r) { responder = r; }

}  // namespace platform::dialogs
