// A test that cannot run here (no display, no GL context, a renderer without recorded
// figures) is skipped, saying why in a banner that stands out in the test log; in CI
// (CI=true) it fails instead, for a test that does not run checks nothing. A statement,
// for a test's body or its fixture's SetUp.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

#define CANNOT_RUN(why)                                                              \
    do {                                                                             \
        const std::string cannotRunReason = (why);                                   \
        std::fprintf(stderr, "\n**** NOT RUN: %s ****\n\n", cannotRunReason.c_str()); \
        if (inCi()) FAIL() << cannotRunReason << " (in CI a test that cannot run fails)"; \
        GTEST_SKIP() << cannotRunReason;                                             \
    } while (0)
