// platform/win32/win32.h: what the Windows back ends share. Internal to platform/win32/.
//
// Text and file names are UTF-8 in the program and UTF-16 where they meet the system.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace platform::win32 {

std::wstring widen(const char* utf8);          // "" for nullptr or invalid UTF-8
std::string narrow(const wchar_t* utf16);      // "" for nullptr

// Raises the ending flag of platform/process.h (endingRequested) from any thread, and
// wakes the main thread if it waits in a message loop (a message box's, say).
void requestEnding();
// The main thread's id, for requestEnding's wake-up; taken by watchEndingSignals.
DWORD mainThread();

// The display's window (display_win32.cpp), the owner of the boxes that ask for it;
// nullptr while there is none.
HWND displayWindow();

}  // namespace platform::win32
