// Ending the process on Windows: the C library's exit; and the endings that come from
// outside, which raise a flag: the console's Ctrl+C, Ctrl+Break and close, logging off
// and shutting down (as console events, and as WM_ENDSESSION in display_win32.cpp).
#include "platform/backend.h"
#include "platform/process.h"
#include "platform/win32/win32.h"

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {
std::atomic<bool> endingFlag{false};
std::atomic<DWORD> mainThreadId{0};

// Runs on a thread the system makes for it. For Ctrl+C and Ctrl+Break the process goes
// on until the main thread ends it. For a closed console, a log-off or a shutdown the
// system ends the process once this returns (or after a few seconds): it waits for the
// main thread's own ending, which restores the desktop's mode and ends the process
// from under this wait.
BOOL WINAPI consoleEvent(DWORD event) {
    win32::requestEnding();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(10000);
    return TRUE;
}
}  // namespace

namespace win32 {
void requestEnding() {
    endingFlag.store(true, std::memory_order_relaxed);
    // A null message wakes a modal loop (a message box's) so that it looks at the flag.
    if (const DWORD thread = mainThreadId.load()) PostThreadMessageW(thread, WM_NULL, 0, 0);
}

DWORD mainThread() { return mainThreadId.load(); }
}  // namespace win32

void exitProcess(int status) { std::exit(status); }

void watchEndingSignals() {
    mainThreadId.store(GetCurrentThreadId());
    SetConsoleCtrlHandler(consoleEvent, TRUE);
}

bool endingRequested() { return endingFlag.load(std::memory_order_relaxed); }

}  // namespace platform
