// Screen-space passes and the feedback trail in a real context, read back as pixels and
// GL state.
#include "effects/screen_space.h"

#include "assets/textures.h"
#include "support/gl_context.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The fixture fills this slot of textureSlots before each test and empties it afterwards, so no
// test inherits another's texture.
constexpr int targetSlot = 1;

struct Matrices {
    float projection[16], modelView[16];
};
// Reads the top of both stacks. The two queries name their stack themselves, so the matrix mode in
// force does not matter and is left alone.
Matrices currentMatrices() {
    Matrices m;
    glGetFloatv(GL_PROJECTION_MATRIX, m.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, m.modelView);
    return m;
}
// Compares for exact equality on purpose: a popped matrix is the very one that was pushed, with no
// arithmetic in between that could round it.
void expectSameMatrices(const Matrices& a, const Matrices& b) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(a.projection[i], b.projection[i]) << "projection " << i;
        EXPECT_EQ(a.modelView[i], b.modelView[i]) << "model-view " << i;
    }
}
// Fits only state of a single value. GL_VIEWPORT writes four integers, so the viewport test below
// reads into an array instead.
GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

class ScreenSpace : public SharedGlSuite {
protected:
    void SetUp() override {
        SharedGlSuite::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked about
        // here before a texture is created.
        if (IsSkipped()) return;
        createFeedbackTarget(targetSlot);
    }
    void TearDown() override {
        // googletest calls TearDown after a skipped SetUp too, hence the question to gl->ok()
        // before deleting. The slot is then zeroed so that it does not keep the name of a deleted
        // texture.
        if (gl->ok()) glDeleteTextures(1, &textureSlots[targetSlot]);
        textureSlots[targetSlot] = 0;
        glDisable(GL_TEXTURE_2D);
    }
    // The feedback layer fills whatever viewport is in force, so a test that narrows it calls this
    // before going on.
    void fullViewport() { glViewport(0, 0, gl->width(), gl->height()); }
    static ViewSize windowView() { return ViewSize{gl->width(), gl->height()}; }
};

TEST_F(ScreenSpace, PixelFrameIsPushedAndPopped) {
    // Moves the model-view matrix off the identity. Otherwise a begin that loaded no identity, or
    // an end that did not put the old matrix back, could pass unnoticed.
    glTranslatef(1, 2, 3);
    const Matrices found = currentMatrices();
    const GLint projectionDepth = integer(GL_PROJECTION_STACK_DEPTH);
    const GLint modelViewDepth = integer(GL_MODELVIEW_STACK_DEPTH);

    // A view that is not the window's: screen space follows the view it is given.
    const ViewSize view{400, 300};
    beginScreenSpace(view);
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    const Matrices inside = currentMatrices();
    // (0, 0) is the top-left corner and (view.width, view.height) the bottom-right.
    EXPECT_FLOAT_EQ(inside.projection[0], 2.0f / float(view.width));
    // The negative scale turns y downwards. For 400 x 300, x = 400 gives 400 * 2/400 - 1 = 1 and y
    // = 300 gives 300 * -2/300 + 1 = -1, the bottom-right corner of clip space.
    EXPECT_FLOAT_EQ(inside.projection[5], -2.0f / float(view.height));
    EXPECT_FLOAT_EQ(inside.projection[10], -1.0f);
    EXPECT_FLOAT_EQ(inside.projection[12], -1.0f);
    EXPECT_FLOAT_EQ(inside.projection[13], 1.0f);
    // Every fifth element (0, 5, 10, 15) is on the diagonal of a 4 x 4 matrix, so this expects the
    // exact identity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(inside.modelView[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), projectionDepth + 1);
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), modelViewDepth + 1);

    endScreenSpace();
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    expectSameMatrices(currentMatrices(), found);
    // Equal matrices alone would not reveal a missing pop, because a push copies the top of the
    // stack. The depths do.
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), projectionDepth);
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), modelViewDepth);
}

TEST_F(ScreenSpace, FreshTargetIsABlackCaptureSquareThatAddsNothing) {
    const GLuint target = textureSlots[targetSlot];
    ASSERT_NE(target, 0u);
    // Creation leaves the target bound, and the size and filter queries below rely on that: they
    // read whichever texture is bound.
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), target);
    GLint width = 0, height = 0, minFilter = 0, magFilter = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // The filter matters beyond looks: GL's default minifying filter wants mipmaps, and a texture
    // with level 0 alone would be incomplete under it and drawn as if texturing were off.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(width, captureSize);
    EXPECT_EQ(height, captureSize);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);

    // The caller chooses the slot, so creating a target again must not move the count of slots.
    const int32_t slotsBefore = slotCount;
    glDeleteTextures(1, &textureSlots[targetSlot]);
    createFeedbackTarget(targetSlot);
    EXPECT_EQ(slotCount, slotsBefore);

    glEnable(GL_TEXTURE_2D);
    drawFeedbackLayer(targetSlot, windowView());
    // Black added to a black frame leaves every byte 0. The assertion stops at the first wrong
    // byte instead of reporting each one.
    for (uint8_t value : gl->readBack()) ASSERT_EQ(value, 0);
}

// Untextured, the layer is a flat 0.9 white exactly over the viewport in force.
TEST_F(ScreenSpace, LayerCoversExactlyTheViewport) {
    struct Case {
        int width, height;
    } viewports[] = {{captureSize, captureSize}, {640, 480}};
    for (const Case& v : viewports) {
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(0, 0, v.width, v.height);
        // The view stays the whole window's while the viewport shrinks: the layer must scale with
        // the viewport, not keep its window size in pixels.
        drawFeedbackLayer(targetSlot, windowView());
        fullViewport();
        for (auto [x, y] : {std::pair{0, 0}, std::pair{v.width - 1, v.height - 1}, std::pair{0, v.height - 1},
                            std::pair{v.width - 1, 0}, std::pair{v.width / 2, v.height / 2}}) {
            Rgb p = gl->pixel(x, y);
            // White at alpha 0.9 added to black gives 0.9 * 255 = 229.5, which may round either
            // way.
            EXPECT_NEAR(p.r, 230, 1) << v.width << " viewport at " << x << "," << y;
            EXPECT_EQ(p.g, p.r);
            EXPECT_EQ(p.b, p.r);
        }
        // A viewport as wide as the window leaves no column beside it to probe. For the capture
        // square, the first column and row past its edge must stay black.
        if (v.width < gl->width()) {
            for (auto [x, y] : {std::pair{v.width, 0}, std::pair{0, v.height}, std::pair{v.width, v.height},
                                std::pair{639, 479}})
                EXPECT_EQ(gl->pixel(x, y).r, 0) << v.width << " viewport at " << x << "," << y;
        }
    }
}

TEST_F(ScreenSpace, LayerLeavesItsStateAndMatricesAsFound) {
    for (bool texturing : {false, true}) {
        // Blending, depth test, blend factors, colour and binding all start out different from
        // what is expected afterwards, so the values found can only come from the call. Only
        // texturing and the matrices must survive it.
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_DEPTH_TEST);
        glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
        glBindTexture(GL_TEXTURE_2D, 0);
        texturing ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        // The rotation adds up over the two rounds, which does no harm since the matrices are
        // recorded afresh in each.
        glRotatef(33, 1, 2, 3);
        const Matrices found = currentMatrices();
        const GLint modelViewDepth = integer(GL_MODELVIEW_STACK_DEPTH);

        drawFeedbackLayer(targetSlot, windowView());

        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(bool(glIsEnabled(GL_TEXTURE_2D)), texturing) << "texturing is the caller's";
        EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
        EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE);
        EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), textureSlots[targetSlot]);
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(colour[0], 1.0f);
        EXPECT_EQ(colour[1], 1.0f);
        EXPECT_EQ(colour[2], 1.0f);
        EXPECT_EQ(colour[3], 0.9f);
        EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
        EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), modelViewDepth);
        expectSameMatrices(currentMatrices(), found);
    }
}

// Drawn in the capture square and captured again, a snapshot comes back in place, at
// 0.9 of its brightness per round: the trail.
class Trail : public ScreenSpace {
protected:
    void relayAndCapture() {
        // The layer is added to what is there, so without this clear the previous round's pixels
        // would brighten the result instead of fading.
        glClear(GL_COLOR_BUFFER_BIT);
        // At this viewport one texel falls on one pixel, so linear filtering does not blur the
        // snapshot from round to round.
        glViewport(0, 0, captureSize, captureSize);
        glEnable(GL_TEXTURE_2D);
        drawFeedbackLayer(targetSlot, windowView());
        glDisable(GL_TEXTURE_2D);
        // The capture must follow the draw and precede the next clear: it turns this round's
        // pixels into the texture the next round draws.
        captureFeedback(targetSlot);
        fullViewport();
    }
};

TEST_F(Trail, PixelNothingRedrawsKeepsPointNineToTheN) {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    captureFeedback(targetSlot);
    // Back to black, because relayAndCapture clears with this colour and a white background would
    // hide the fading.
    glClearColor(0, 0, 0, 1);
    for (int n = 1; n <= 12; ++n) {
        relayAndCapture();
        // Round 1 expects 229.5, round 2 206.6 and round 12 about 72. Each round passes through
        // whole pixel values again, so the tolerance grows with n.
        const double expected = 255.0 * std::pow(0.9, n);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{64, 64}, std::pair{127, 127}, std::pair{5, 120}}) {
            Rgb p = gl->pixel(x, y);
            EXPECT_NEAR(p.r, expected, n + 1) << "after " << n << " at " << x << "," << y;
            EXPECT_NEAR(p.g, expected, n + 1);
            EXPECT_NEAR(p.b, expected, n + 1);
        }
        EXPECT_EQ(gl->pixel(128, 64).r, 0) << "nothing outside the capture square";
        EXPECT_EQ(gl->pixel(64, 128).r, 0);
    }
}

// A mark in one corner of the capture square comes back in that corner, not mirrored.
TEST_F(Trail, SnapshotComesBackUpright) {
    // glClear ignores the viewport but obeys the scissor box, which makes it a simple way to paint
    // the two marks: red at bottom left, green at bottom right.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 32, 32);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(96, 0, 32, 32);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Left on, the scissor would confine the clear and the layer in relayAndCapture to the green
    // corner.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    captureFeedback(targetSlot);

    relayAndCapture();
    // One round leaves a mark at 0.9 * 255, about 230. An upside-down snapshot would light the
    // probes at y = 110, and one mirrored sideways would swap red and green.
    struct Probe {
        int x, y, r, g;
    } probes[] = {{10, 10, 230, 0}, {110, 10, 0, 230}, {10, 110, 0, 0}, {110, 110, 0, 0}, {64, 64, 0, 0}};
    for (const Probe& probe : probes) {
        Rgb p = gl->pixel(probe.x, probe.y);
        EXPECT_NEAR(p.r, probe.r, 1) << probe.x << "," << probe.y;
        EXPECT_NEAR(p.g, probe.g, 1) << probe.x << "," << probe.y;
        EXPECT_EQ(p.b, 0);
    }
}

TEST_F(ScreenSpace, CaptureLeavesTheTargetBoundWithTheSquare) {
    // Unbinding first makes the binding found afterwards the work of captureFeedback.
    glBindTexture(GL_TEXTURE_2D, 0);
    captureFeedback(targetSlot);
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), textureSlots[targetSlot]);
    GLint width = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(width, captureSize);
    EXPECT_EQ(format, GL_RGB);
}

// Kept outside the test because recordViewport takes no arguments and returns nothing, so it has
// no other place to leave its reading.
GLint viewportInside[4];
void recordViewport() { glGetIntegerv(GL_VIEWPORT, viewportInside); }

TEST_F(ScreenSpace, CaptureSquareDrawingNarrowsThenRestoresTheViewport) {
    // None of these four numbers is expected later. Inside, the viewport must be the capture
    // square; afterwards it must be the full 320 x 200 view handed over, not the viewport found on
    // entry.
    glViewport(10, 20, 30, 40);
    drawInCaptureSquare(recordViewport, ViewSize{320, 200});
    EXPECT_EQ(viewportInside[0], 0);
    EXPECT_EQ(viewportInside[1], 0);
    EXPECT_EQ(viewportInside[2], captureSize);
    EXPECT_EQ(viewportInside[3], captureSize);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
}

}  // namespace
