// The test window itself: a cleared frame reads back as the clear colour.
#include "support/gl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

TEST(TestGlContext, ClearedFrameReadsBack) {
    TestGlContext gl(160, 120);
    REQUIRE_GL(gl);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Rgb p = gl.pixel(10, 10);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.b, 0);
}
