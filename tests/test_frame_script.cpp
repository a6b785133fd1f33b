// The show's timeline, frame by frame on the virtual clock, drawn on real GL.
#include "app/display_window.h"
#include "assets/textures.h"
#include "audio/music_player.h"
#include "effects/particles.h"
#include "effects/solids.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "script/frame_script.h"
#include "script/scene.h"
#include "support/gl_context.h"
#include "timing/frame_timer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The clock counts in nanoseconds, so scene times given in milliseconds are multiplied by this
// before they are added to sceneZero.
constexpr uint64_t ms = 1000000ull;
constexpr uint64_t baseTime = 1000 * 1000 * ms;  // an uptime of 1000 s

// Filled by recordEnding, which stands in for the real ending of the process: it notes the status
// and returns, so a test can go on drawing after the show has asked to end.
std::vector<int> endings;
void recordEnding(int status) { endings.push_back(status); }

// Every GL error raised since the last call, in the order GL reports them (it keeps one
// flag per kind of error, so a frame may raise several).
std::vector<GLenum> glErrors() {
    std::vector<GLenum> errors;
    // The limit of 16 keeps the loop finite where glGetError goes on returning an error, as it may
    // without a current context.
    for (GLenum e = glGetError(); e != GL_NO_ERROR && errors.size() < 16; e = glGetError()) errors.push_back(e);
    return errors;
}

// The level hook takes no argument, so the reading it returns is kept here. setLevel scales a
// test's level by 25600 to make the raw reading: level 85 becomes 2176000.
uint32_t fixedReading = 0;
uint32_t readFixedLevel() { return fixedReading; }
void setLevel(int32_t level) { fixedReading = uint32_t(level) * 25600u; }

// Drives the scene by hand: SetUp installs the virtual clock and the hooks, initialise notes the
// scene's zero, and frameAt moves the clock to an offset from that zero and draws one frame. The
// timeline's state lives in globals such as script and panelOffset, so tests read and overwrite it
// between frames. The context is a member, so it exists before SetUp and outlasts TearDown.
class FrameScript : public ::testing::Test {
protected:
    TestGlContext gl{640, 480};
    uint64_t sceneZero = 0;  // virtual time of the scene initialisation

    void SetUp() override {
        REQUIRE_GL(gl);
        ASSERT_EQ(chdir(VELORIN_SOURCE_DIR "/data"), 0);
        platform::useVirtualClock(true);
        // The clock must be set before initialise, which takes its reading as the scene's zero.
        platform::setVirtualTime(baseTime);
        platform::setProcessEnding(recordEnding);
        setLevelReading(readFixedLevel);
        setLevel(0);
        endings.clear();
        // initialise leaves the script's state as it is, since a show may be set up again halfway
        // through, so a fresh start has to clear it here.
        script = {};
        frameClocks.lastOpenTime = 0.0f;
        glErrors();  // whatever an earlier test left
        initialise();
    }

    // GoogleTest runs this after a failed assertion too, so the process-wide hooks and clock do
    // not stay set for the tests that follow.
    void TearDown() override {
        setLevelReading(nullptr);
        platform::setProcessEnding(nullptr);
        platform::useVirtualClock(false);
    }

    // May be called again in the middle of a test: sceneZero then becomes the time of the last
    // frame drawn, and later frameAt times count from there. The ASSERT leaves this helper alone,
    // not the test that called it.
    void initialise() {
        setProjection(640, 480);
        sceneZero = platform::monotonicNanoseconds();
        ASSERT_TRUE(initialiseScene(ViewSize{640, 480}));
        EXPECT_EQ(glErrors(), std::vector<GLenum>{}) << "after setting up the scene";
    }

    // Draws one frame at this many milliseconds of the scene clock.
    void frameAt(uint64_t sceneMs) { frameAtNs(sceneMs * ms); }
    // Takes nanoseconds for steps that are no whole number of milliseconds, such as a sixtieth of
    // a second. Errors are drained after the frame, so one frame's error is not blamed on the
    // next.
    void frameAtNs(uint64_t sceneNs) {
        platform::setVirtualTime(sceneZero + sceneNs);
        renderFrame();
        EXPECT_EQ(glErrors(), std::vector<GLenum>{}) << "after the frame at " << sceneNs / ms << " ms";
    }

    // Frames from one time to another, every step milliseconds.
    void framesBetween(uint64_t fromMs, uint64_t toMs, uint64_t stepMs = 17) {
        // The end time is left out: from 25000 to 25600 in steps of 17, the last frame is at
        // 25595.
        for (uint64_t t = fromMs; t < toMs; t += stepMs) frameAt(t);
    }

    // Replaces a slot's picture with one plain colour, so that a test sees one layer alone.
    static void plainSlot(int slot, uint8_t grey) {
        const uint8_t texel[3] = {grey, grey, grey};
        glBindTexture(GL_TEXTURE_2D, textureSlots[slot]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A single texel gives the same colour at whatever coordinates the layer uses, so what
        // reaches the screen depends on the tint and blending alone.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
        // Nearest without mipmaps, so the level replaced just above is the one that is read.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

    // The mean over all colour bytes, from 0 to 255. It is exactly 0.0 only if every byte is zero,
    // so comparing with 0.0 tests for a wholly black frame.
    double meanBrightness() const {
        std::vector<uint8_t> pixels = gl.readBack();
        double sum = 0;
        for (uint8_t v : pixels) sum += v;
        return sum / double(pixels.size());
    }
};

}  // namespace

TEST_F(FrameScript, SecondsZeroAndOneAreBlack) {
    // 1999 ms is the last whole millisecond before second 2, where the main phase starts.
    for (uint64_t t : {0ull, 500ull, 1000ull, 1999ull}) {
        frameAt(t);
        EXPECT_FALSE(script.mainPhase) << t << " ms";
        EXPECT_EQ(meanBrightness(), 0.0) << t << " ms";
    }
    EXPECT_EQ(script.staticFrame, 0);
}

TEST_F(FrameScript, TheFirstMainFrameDrawsItsTrailUntextured) {
    frameAt(1990);
    frameAt(2000);
    EXPECT_TRUE(script.mainPhase);
    EXPECT_EQ(script.staticFrame, 1);
    EXPECT_EQ(script.objectMode, 1);
    EXPECT_FLOAT_EQ(script.cubeSize, 0.001f * script.frameSpeed) << "drawn at size 0, then grown by one step";
    EXPECT_FLOAT_EQ(panelOffset, 0.015f * script.frameSpeed) << "drawn closed, then opened one step";
    // Texturing was still off: the capture holds a flat square of 0.9 grey.
    std::vector<uint8_t> capture(128 * 128 * 3);
    glBindTexture(GL_TEXTURE_2D, textureSlots[1]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, capture.data());
    // 0.9 of 255 is 229.5, which may round to 229 or 230. The first, a middle and the last texel
    // stand for the flat square.
    for (size_t i : {size_t(0), capture.size() / 2, capture.size() - 3}) EXPECT_NEAR(capture[i], 230, 1);
    // The closed panels cover the whole frame.
    EXPECT_EQ(meanBrightness(), 0.0);
}

// A phase must start on the first frame at or after its second, not just on a frame within it.
// From 1500 to 3700 ms no frame falls in second 2, yet the main phase has to be on.
TEST_F(FrameScript, PhasesStartWhenTheirSecondIsReachedEvenIfSkipped) {
    struct Case {
        const char* what;
        std::vector<uint64_t> frames;
        bool main, closing;
    };
    const Case cases[] = {
        {"a frame during second 2", {1500, 2500}, true, false},
        {"second 2 skipped by a stall", {1500, 3700}, true, false},
        {"no frame before the stall at all", {5000}, true, false},
        {"a frame during second 80", {79900, 80100}, false, true},
        {"second 80 skipped", {79900, 81500}, false, true},
        {"both seconds skipped at once: the closing", {1000, 82000}, false, true},
    };
    for (const Case& c : cases) {
        // Without this a phase begun in one case would carry over into the next, as initialise
        // does not clear it.
        script = {};
        initialise();
        for (uint64_t t : c.frames) frameAt(t);
        EXPECT_EQ(script.mainPhase, c.main) << c.what;
        EXPECT_EQ(script.closingPhase, c.closing) << c.what;
    }
}

// The size goes from 0.0005 to about -0.0005 at 2017 ms, but was tested before that step, so the
// reversal is counted at 2034. The mode is chosen from the count one frame later still, at 2051.
TEST_F(FrameScript, TheCubeBecomesTheCoilTheFrameAfterItsSecondReversal) {
    frameAt(2000);
    script.cubeSize = 0.0005f;
    script.cubeSizeStep = -0.001f;
    script.bounceCount = 1;
    frameAt(2017);
    EXPECT_LT(script.cubeSize, 0.0f);
    EXPECT_EQ(script.bounceCount, 1) << "a value is tested before its step";
    frameAt(2034);
    EXPECT_EQ(script.bounceCount, 2);
    EXPECT_EQ(script.objectMode, 1);
    float angle = script.objectAngle;
    frameAt(2051);
    EXPECT_EQ(script.objectMode, 2);
    EXPECT_NE(script.objectAngle, angle + 1.0f) << "the coil turns by its own step";
    EXPECT_GT(script.coilTurns, 0.0f);
}

// The bound is compared strictly: 1.0 passes the test at 2017 ms and grows to about 1.001, and the
// frame at 2034 finds it beyond the bound and turns the step negative.
TEST_F(FrameScript, ACubeSizeExactlyOnABoundDoesNotReverse) {
    frameAt(2000);
    script.cubeSize = 1.0f;
    script.cubeSizeStep = 0.001f;
    frameAt(2017);
    EXPECT_EQ(script.bounceCount, 0);
    EXPECT_GT(script.cubeSize, 1.0f);
    frameAt(2034);
    EXPECT_EQ(script.bounceCount, 1);
    EXPECT_LT(script.cubeSizeStep, 0.0f);
}

TEST_F(FrameScript, CaptionsFollowTheirIndexFromSecond25) {
    EXPECT_STREQ(timedCaption(0), "i said");
    EXPECT_STREQ(timedCaption(1), "we got a winner");
    EXPECT_STREQ(timedCaption(2), "");
    EXPECT_STREQ(timedCaption(3), "we got a winner");
    EXPECT_STREQ(timedCaption(4), "");
    EXPECT_STREQ(timedCaption(50), "");

    frameAt(2000);
    framesBetween(24000, 24984, 100);
    EXPECT_EQ(script.captionBrightness, 0.0f) << "nothing changes before second 25";
    EXPECT_EQ(script.captionIndex, 0);
    // At 60 frames a second each caption lasts 32 frames (0.045 a frame up to 1.41).
    const uint64_t sixtieth = 16666667;
    // Placed one sixtieth before second 25, so that the first counted frame also has a step of
    // exactly one sixtieth and a speed factor of 1.
    frameAtNs(25000 * ms - sixtieth);
    int frames = 0;
    uint64_t t = 25000 * ms;
    // After 31 steps the brightness is 1.395, still under 1.41; the 32nd makes it 1.44, and that
    // same frame moves the index on and sets the brightness back to 0. The limit of 100 ends the
    // loop if the index never moves.
    while (script.captionIndex == 0 && frames < 100) {
        frameAtNs(t);
        ASSERT_FLOAT_EQ(script.frameSpeed, 1.0f);
        t += sixtieth;
        ++frames;
    }
    EXPECT_EQ(frames, 32);
    EXPECT_EQ(script.captionBrightness, 0.0f);
}

TEST_F(FrameScript, TheLoudThresholdChoosesTheTints) {
    frameAt(2000);
    panelOffset = 4.0f;  // open, so that the layers show
    plainSlot(1, 0);
    plainSlot(4, 0);    // the second static layer adds nothing
    plainSlot(5, 255);  // the first adds its tint
    struct Case {
        int32_t level;
        Rgb expected;
    };
    // The two levels on either side of the threshold: 85 still gives the plain white tint, 86 the
    // coloured one. Slot 5 is white, so the pixel shows the tint itself.
    const Case cases[] = {{85, {255, 255, 255}}, {86, {158, 115, 182}}};
    for (const Case& c : cases) {
        setLevel(c.level);
        // Each main frame captures its picture into slot 1, so the slot has to be blanked again
        // before every frame.
        plainSlot(1, 0);
        // Adding the level to the time gives 2185 and 2186 ms, so the clock moves forward between
        // the cases with hardly any motion.
        frameAt(2100 + uint64_t(c.level));
        Rgb p = gl.pixel(20, 460);  // upper left: only the static layers reach it
        EXPECT_NEAR(p.r, c.expected.r, 2) << "level " << c.level;
        EXPECT_NEAR(p.g, c.expected.g, 2) << "level " << c.level;
        EXPECT_NEAR(p.b, c.expected.b, 2) << "level " << c.level;
    }
}

// Counts characters through GL's feedback mode, which returns a token for each bitmap instead of
// drawing it. A bitmap at an invalid raster position leaves no token, so characters off the screen
// would be missed under the usual projection.
TEST_F(FrameScript, TheScrollerDrawsItsFirst118Characters) {
    frameAt(2000);
    // A projection wide enough that every raster position of the scroller is valid.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-20, 60, -5, 5, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    std::vector<GLfloat> feedback(1 << 20);
    // GL requires the feedback buffer to be given before feedback mode is entered.
    glFeedbackBuffer(GLsizei(feedback.size()), GL_2D, feedback.data());
    glRenderMode(GL_FEEDBACK);
    frameAt(2017);
    // Leaving feedback mode returns the number of values written, or a negative number if the
    // buffer overflowed, which the assertion below catches.
    GLint count = glRenderMode(GL_RENDER);
    ASSERT_GT(count, 0);
    int bitmaps = 0;
    for (GLint i = 0; i < count;) {
        GLint token = GLint(feedback[size_t(i)]);
        if (token == GL_BITMAP_TOKEN) ++bitmaps, i += 3;
        else if (token == GL_POLYGON_TOKEN) i += 2 + 2 * GLint(feedback[size_t(i) + 1]);
        else if (token == GL_POINT_TOKEN || token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) i += 3;
        else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) i += 5;
        else if (token == GL_PASS_THROUGH_TOKEN) i += 2;
        else FAIL() << "unknown feedback token " << token;
    }
    // 118 of the text's 127 characters: up to "sceners ".
    EXPECT_EQ(bitmaps, 118);
    EXPECT_EQ(scrollLength, 118);
    EXPECT_EQ(std::string(scrollText).size(), 127u);
    EXPECT_EQ(std::string(scrollText).substr(110, 8), "sceners ");
}

// In each closing frame the fade level rises by 0.002 and falls by 0.004, both times the speed
// factor. At factor 3 that is +0.006 and -0.012, so a level of about 0.006 lands on zero.
TEST_F(FrameScript, TheClosingFadeEndsTheProgramWhenItReachesExactlyZero) {
    // Frames of exactly 3/60 s, so that the speed factor is exactly 3.
    frameAt(89000);
    script.closingPhase = true;
    script.mainPhase = false;
    endings.clear();
    const float up = 0.002f * 3.0f, down = 0.004f * 3.0f;
    const float last = down - up;
    // Makes sure that the float arithmetic gives exactly zero for this start value; otherwise the
    // second half of the test would prove nothing.
    ASSERT_EQ((last + up) - down, 0.0f);
    // A thousandth more leaves about 0.000006 after the frame, which must not count as zero.
    script.fadeLevel = last * 1.001f;
    frameAt(89050);
    ASSERT_EQ(script.frameSpeed, 3.0f);
    EXPECT_TRUE(endings.empty()) << "a level just above zero goes on";
    script.fadeLevel = last;
    frameAt(89100);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0], 0);
}

TEST_F(FrameScript, TheWholeClosingTakesAboutSeventeenSeconds) {
    frameAt(2000);
    // Runs to just short of second 100, twenty seconds after the closing starts. Since
    // recordEnding returns, frames after the ending may record more of them, so the first is the
    // one examined.
    framesBetween(79000, 100000, 50);
    ASSERT_FALSE(endings.empty());
    EXPECT_EQ(endings[0], 0);
    EXPECT_TRUE(script.closingPhase);
}

TEST_F(FrameScript, ReinitialisingDuringTheMainPhaseCarriesTheShowOn) {
    frameAt(2000);
    framesBetween(25000, 25600, 17);
    int32_t index = script.captionIndex;
    float brightness = script.captionBrightness;
    int32_t frames = script.staticFrame;
    initialise();  // a full-screen switch at second 50 or so
    EXPECT_EQ(panelOffset, 0.0f) << "the panels close again";
    // Time 0 of the new scene clock is the very moment of the last frame before initialise. The
    // main phase stays on although the new clock has not reached second 2.
    frameAt(0);
    EXPECT_TRUE(script.mainPhase) << "the main sequence goes on without a pause";
    EXPECT_EQ(script.staticFrame, frames + 1);
    framesBetween(17, 3000, 100);
    EXPECT_EQ(script.captionIndex, index) << "captions wait for the new clock's second 25";
    EXPECT_EQ(script.captionBrightness, brightness);
    // The closing, too, waits for second 80 of the new clock, whatever time had passed on the old
    // one.
    frameAt(79000);
    EXPECT_FALSE(script.closingPhase);
    frameAt(80000);
    EXPECT_TRUE(script.closingPhase);
}

// The closing flag survives initialise, while the new scene clock passes second 2 again and starts
// the main phase a second time. Second 80 then switches the main phase off.
TEST_F(FrameScript, ReinitialisingDuringTheClosingBringsTheMainSequenceBackOverIt) {
    frameAt(2000);
    frameAt(80000);
    ASSERT_TRUE(script.closingPhase);
    initialise();
    frameAt(1000);
    EXPECT_FALSE(script.mainPhase);
    frameAt(2000);
    EXPECT_TRUE(script.mainPhase);
    EXPECT_TRUE(script.closingPhase) << "both run, the closing drawn over the main sequence";
    frameAt(80000);
    EXPECT_FALSE(script.mainPhase);
}

TEST_F(FrameScript, WhatTheFramesShow) {
    frameAt(1000);
    EXPECT_EQ(meanBrightness(), 0.0) << "black at second 1";
    gl.writePpm("frame-1.ppm");

    // Well above the threshold of 86, so that the corner picture is lit when it is sampled below.
    setLevel(200);
    frameAt(2000);
    EXPECT_EQ(meanBrightness(), 0.0) << "the panels are closed at the start";
    framesBetween(2017, 12000, 33);
    gl.writePpm("frame-12.ppm");
    // The red scroller runs along the middle of the frame; the corner picture is lower right.
    int red = 0;
    for (int x = 0; x < 640; x += 2)
        for (int y = 200; y < 280; ++y) {
            Rgb p = gl.pixel(x, y);
            if (p.r > 150 && p.g < p.r / 2 && p.b < p.r / 2) ++red;
        }
    // 320 columns by 80 rows are sampled, 25600 pixels, so 50 red ones show that text is there
    // without depending on which letters are passing.
    EXPECT_GT(red, 50) << "red scroller pixels in the middle band";
    int cornerLit = 0;
    for (int x = 480; x < 640; x += 4)
        for (int y = 0; y < 80; y += 4) {
            Rgb p = gl.pixel(x, y);
            if (p.r + p.g + p.b > 300) ++cornerLit;
        }
    EXPECT_GT(cornerLit, 20) << "the corner picture, lit by a loud level";

    framesBetween(12000, 80000, 100);
    gl.writePpm("frame-79.ppm");
    EXPECT_LT(panelOffset, 0.1f) << "the panels are closed again at the end";
    EXPECT_LT(meanBrightness(), 10.0);
    framesBetween(80000, 88000, 100);
    gl.writePpm("frame-88.ppm");
    // The background is nearly white, and the end picture, 3/4 of the width in the middle,
    // shows at nearly its own brightness.
    Rgb background = gl.pixel(10, 240);
    EXPECT_GT(background.r, 225);
    EXPECT_EQ(background.r, background.b);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, textureSlots[6]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> texels(size_t(w) * size_t(h) * 3);
    // The buffer has no room for row padding. With the default alignment of 4, a width whose rows
    // are not a multiple of 4 bytes would make GL write past its end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    double pictureMean = 0;
    for (uint8_t v : texels) pictureMean += v;
    pictureMean /= double(texels.size());
    std::vector<uint8_t> frame = gl.readBack();
    double shownMean = 0;
    int count = 0;
    // A square of 440 by 440 pixels, 20 inside the picture's left and right edges, so that no
    // background enters the mean.
    for (int y = 20; y < 460; ++y)
        for (int x = 100; x < 540; ++x, ++count)
            for (int c = 0; c < 3; ++c) shownMean += frame[(size_t(y) * 640 + size_t(x)) * 3 + size_t(c)];
    shownMean /= double(count) * 3.0;
    // Allows 0.84 to 1.08 of the picture's own mean: for a mean of 100, the screen must show
    // between 84 and 108.
    EXPECT_NEAR(shownMean, pictureMean * 0.96, pictureMean * 0.12);
}
