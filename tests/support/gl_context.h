// A real window with a current GL context for tests that draw, on whatever X display
// DISPLAY names (Xvfb in the test command). It also sets the view size that the
// drawing code reads, so that screen-space passes cover the test window.
#pragma once
#include "support/cannot_run.h"
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
};

class TestGlContext {
public:
    explicit TestGlContext(int width = 640, int height = 480);
    ~TestGlContext();
    TestGlContext(const TestGlContext&) = delete;
    TestGlContext& operator=(const TestGlContext&) = delete;

    bool ok() const { return ready; }

    // The state the show's drawing starts from: full viewport, the 45-degree perspective
    // with near 4 and far 4000, identity model-view, blend (source alpha, one) but off,
    // no texturing, no lighting, depth test on, and a cleared black frame.
    void resetToShowState() const;
    int width() const { return w; }
    int height() const { return h; }

    // Pixels of the back buffer (where frames are drawn), x from the left and y from
    // the bottom, as GL counts them.
    Rgb pixel(int x, int y) const;
    std::vector<uint8_t> readBack() const;  // RGB rows, bottom row first
    // For looking at what a test drew: a PPM file of that name in the test's own
    // temporary folder (support/temp_folder.h), which a failed test keeps. Any folder
    // part of the name is dropped.
    void writePpm(const std::string& name) const;

private:
    bool ready = false;
    int w, h;
};

// The calling test cannot run when no display can be opened (support/cannot_run.h).
#define REQUIRE_GL(context)                                              \
    do {                                                                 \
        if (!(context).ok()) CANNOT_RUN("no GL display available");  \
    } while (0)

// A suite whose tests share one 640 x 480 window, opened before its first test and
// closed after its last; each test starts from the show's GL state.
class SharedGlSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gl = new TestGlContext(640, 480); }
    static void TearDownTestSuite() {
        delete gl;
        gl = nullptr;
    }
    void SetUp() override {
        REQUIRE_GL(*gl);
        gl->resetToShowState();
    }
    static TestGlContext* gl;
};
