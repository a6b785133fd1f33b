// platform/files.h: the two ways the program opens files that the C library alone
// cannot say portably: reading a file that is made empty when missing, and writing a
// file only when none is there yet.
//
// Only regular files are read: under the settings file's name a FIFO nobody writes to
// would block the thread that starts the show for ever, and a device such as /dev/zero
// would feed it without end. Such a file is refused from what it is, before it is read,
// and its opening never blocks.
//
// Paths are UTF-8 (relative ones to the working folder); a back end whose system names
// files otherwise converts them where they meet it.
//
// Back ends: posix/files_posix.cpp (open with O_CREAT, O_EXCL; the page's build uses it
// too, over Emscripten's file system), win32/files_win32.cpp (CreateFileW with
// OPEN_ALWAYS, CREATE_NEW).
#pragma once
#include <cstdio>
#include <string>

namespace platform {

// At start-up, by each settings reader: the file opened for reading in text mode,
// without sharing restrictions; a missing one is created empty first, and nothing is
// ever written to it. nullptr, with why in `why` (the system's reason, or what kind of
// file it is when it is not a regular one), when it can be neither opened nor created.
std::FILE* openCreatingEmpty(const char* path, std::string& why);

// At an installed show's first run: writes text into a new file, its line ends ("\n")
// as the system writes them in text files (CR LF on Windows). "" when the file is
// there now (written, or there already and left as it was), else why it is not; a file
// that could not be written whole is removed again.
std::string writeNewFile(const char* path, const char* text);

}  // namespace platform
