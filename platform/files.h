// platform/files.h: the two ways the program opens files that the C library alone
// cannot say portably: reading a file that is made empty when missing, and writing a
// file only when none is there yet.
//
// Paths are UTF-8 (relative ones to the working folder); a back end whose system names
// files otherwise converts them where they meet it.
//
// Back ends: posix/files_posix.cpp (open with O_CREAT, O_EXCL), win32/files_win32.cpp
// (CreateFileW with OPEN_ALWAYS, CREATE_NEW).
#pragma once
#include <cstdio>

namespace platform {

// At start-up, by each settings reader: the file opened for reading in text mode,
// without sharing restrictions; a missing one is created empty first, and nothing is
// ever written to it. nullptr when it can be neither opened nor created.
std::FILE* openCreatingEmpty(const char* path);

// At an installed show's first run: writes text into a new file. False, with an existing
// file left as it was, when the file is already there or cannot be made.
bool writeNewFile(const char* path, const char* text);

}  // namespace platform
