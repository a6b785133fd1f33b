// The running test's own temporary folder, where every file a test writes goes.
//
// It is made on first use under GoogleTest's temporary directory (TEST_TMPDIR, else
// TMPDIR, else /tmp), named after the test and unique to the process, and removed with
// all it holds when the test ends. A failed test keeps its folder and prints its path,
// so that what it wrote (a picture, a log) can be looked at.
#pragma once
#include <string>

// The folder, ending in '/'. Called outside a test (a suite's set-up), it is one folder
// for the whole program, removed when the program ends. A folder that cannot be made
// fails the calling test and gives an empty string.
std::string testTempFolder();
