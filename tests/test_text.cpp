// Text on real GL: the texture font cut from the shipped glyph sheet and the raster font
// from the system, both read back from the frame buffer.
#include "text/bitmap_font.h"
#include "text/texture_font.h"

#include "assets/textures.h"
#include "support/gl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The bounds start inverted so that the first lit pixel sets all four. With nothing lit they keep
// INT_MAX and INT_MIN, so check count before trusting them.
struct Extent {
    int count = 0;
    int left = INT_MAX, right = INT_MIN, bottom = INT_MAX, top = INT_MIN;
};

// Bounds are inclusive pixel indices, with y growing upwards from row 0. A pixel counts as dark
// only if all three channels are at or below the threshold, so one bright channel is enough to
// light it.
Extent litExtent(const TestGlContext& gl, int threshold = 8) {
    const std::vector<uint8_t> frame = gl.readBack();
    Extent e;
    for (int y = 0; y < gl.height(); ++y)
        for (int x = 0; x < gl.width(); ++x) {
            const uint8_t* p = &frame[(size_t(y) * size_t(gl.width()) + size_t(x)) * 3];
            if (p[0] <= threshold && p[1] <= threshold && p[2] <= threshold) continue;
            ++e.count;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.bottom = std::min(e.bottom, y);
            e.top = std::max(e.top, y);
        }
    return e;
}

void clearFrame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Lists that would paint the whole frame, under every name a code outside the font
// would reach, so that calling one shows. Names already in use are left alone.
std::vector<uint32_t> defineTrapLists(uint32_t base, int64_t below, int64_t above, void (*body)()) {
    std::vector<uint32_t> traps;
    for (int64_t i = -below; i < above; ++i) {
        // Signed 64-bit arithmetic followed by the cast gives the same wrapped name as GL's
        // unsigned addition: base 1 with offset -3 becomes 4294967294.
        const uint32_t name = uint32_t(int64_t(base) + i);
        // Zero is not a valid list name, and compiling into a name in use would replace a real
        // glyph.
        if (name == 0 || glIsList(name)) continue;
        glNewList(name, GL_COMPILE);
        body();
        glEndList();
        traps.push_back(name);
    }
    return traps;
}

void deleteLists(const std::vector<uint32_t>& names) {
    for (uint32_t n : names) glDeleteLists(n, 1);
}

// ---------------------------------------------------------------------------------------
// Texture font

class TextureFont : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL(gl);
        // The sheet has to be loaded before the font is built, because building binds
        // glyphSheet[0].
        loadTexture(glyphSheet, (std::string(VELORIN_SOURCE_DIR) + "/data/imagenes/fuente.jpg").c_str(), 0);
        ASSERT_TRUE(glIsTexture(glyphSheet[0]));
        buildTextureFont();
        // As the scene draws its captions: additive, full colour.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glColor4f(1, 1, 1, 1);
        clearFrame();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp stopped early, so the context has to be
        // checked before any GL call.
        if (!gl.ok()) return;
        glDeleteLists(textureFontBase, 256);
        glDeleteTextures(1, &glyphSheet[0]);
    }
    // Returns the whole frame, so two draws compare equal only if every pixel matches in both
    // place and colour.
    std::vector<uint8_t> draw(const char* text, int set) {
        clearFrame();
        printTextured(40, 200, text, set, 2.0f);
        return gl.readBack();
    }
    // As a member, the context is destroyed after TearDown has run, so the deletes there still
    // have it.
    TestGlContext gl;
};

TEST_F(TextureFont, BuildLeavesTheSheetBound) {
    // Undoes what SetUp built and bound, so the binding checked below can only come from the
    // second build.
    glDeleteLists(textureFontBase, 256);
    glBindTexture(GL_TEXTURE_2D, 0);
    buildTextureFont();
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(uint32_t(bound), glyphSheet[0]);
    EXPECT_TRUE(glIsList(textureFontBase));
    EXPECT_TRUE(glIsList(textureFontBase + 255));
}

struct Caption {
    const char* name;
    const char* text;
    int x, y;
    float scale;
};

class TextureFontCaption : public TextureFont, public testing::WithParamInterface<Caption> {};

// n glyphs at scale s cover 10 s (n - 1) + 16 s units across and 16 s up from (x, y);
// the frame is 640 x 480 units over the 640 x 480 window.
TEST_P(TextureFontCaption, LightsOnlyInsideItsBox) {
    const Caption& c = GetParam();
    printTextured(c.x, c.y, c.text, 1, c.scale);
    gl.writePpm((std::string("caption_") + c.name + ".ppm").c_str());
    const int n = int(std::strlen(c.text));
    // "zarv" at scale 3 from (200, 75): 30 * 3 + 48 = 138 wide and 48 high, so ink must stay
    // within x 200 to 337 and y 75 to 122.
    const double width = 10 * c.scale * (n - 1) + 16 * c.scale, height = 16 * c.scale;
    const Extent e = litExtent(gl);
    // Needed before the box checks: an empty extent has left at INT_MAX and right at INT_MIN and
    // would pass them.
    ASSERT_GT(e.count, 20 * n);
    EXPECT_GE(e.left, c.x);
    EXPECT_LT(e.right, c.x + width);
    EXPECT_GE(e.bottom, c.y);
    EXPECT_LT(e.top, c.y + height);
    // And the text fills its box: ink reaches into the first and the last glyph's advance.
    EXPECT_LT(e.left, c.x + 10 * c.scale);
    EXPECT_GE(e.right, c.x + 10 * c.scale * (n - 1));
}

const Caption captions[] = {
    {"winner", "we got a winner", 100, 200, 2.0f},
    {"solvenda", "Solvenda 2005", 30, 40, 3.0f},
    {"said", "i said", 400, 300, 2.0f},
    {"zarv", "zarv", 200, 75, 3.0f},
};

INSTANTIATE_TEST_SUITE_P(Captions, TextureFontCaption, testing::ValuesIn(captions),
                         [](const testing::TestParamInfo<Caption>& param) { return std::string(param.param.name); });

TEST_F(TextureFont, FrameIsStretchedOverTheViewport) {
    // The 15 characters at scale 2 span 20 * 14 + 32 = 312 units, now 156 pixels, so ink lies in x
    // 50 to 205 and y 100 to 115.
    glViewport(0, 0, 320, 240);  // half size: every unit is half a pixel
    printTextured(100, 200, "we got a winner", 1, 2.0f);
    const Extent e = litExtent(gl);
    glViewport(0, 0, gl.width(), gl.height());
    ASSERT_GT(e.count, 100);
    EXPECT_GE(e.left, 50);
    EXPECT_LT(e.right, 50 + (20 * 14 + 32) / 2);
    EXPECT_GE(e.bottom, 100);
    EXPECT_LT(e.top, 100 + 16);
}

TEST_F(TextureFont, SetsAboveOneDrawSetOne) {
    const std::vector<uint8_t> one = draw("we got a winner", 1);
    EXPECT_EQ(draw("we got a winner", 5), one);
    EXPECT_NE(draw("we got a winner", 0), one);  // the sets really differ
    // The frame still holds the set 0 draw, so this rules out that it differed merely by being
    // blank.
    EXPECT_GT(litExtent(gl).count, 100);
}

// Each switch starts opposite to the state expected afterwards, and both matrices start as
// something other than identity, so a print that skips a step or resets a matrix is noticed. Null
// text must leave the same state while drawing nothing.
TEST_F(TextureFont, LeavesDepthOnTexturingAndBlendingOffMatricesAsFound) {
    for (const char* text : {"zarv", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(text ? text : "null text");
        clearFrame();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, -3);
        GLfloat projectionBefore[16], modelViewBefore[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projectionBefore);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelViewBefore);
        glColor4f(0.5f, 0.25f, 1, 0.75f);

        printTextured(10, 10, text, 1, 1.0f);

        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        GLint mode = 0, bound = 0, listBase = 0, source = 0, destination = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_LIST_BASE, &listBase);
        glGetIntegerv(GL_BLEND_SRC, &source);
        glGetIntegerv(GL_BLEND_DST, &destination);
        EXPECT_EQ(mode, GL_MODELVIEW);
        EXPECT_EQ(uint32_t(bound), glyphSheet[0]);
        // The base for set 1 is 128 * 1 - 32 = 96 above the font's first list, so 'z' (122) calls
        // list 218.
        EXPECT_EQ(uint32_t(listBase), textureFontBase + 128 - 32);
        EXPECT_EQ(source, GL_SRC_ALPHA);  // the caller's blending is the caller's
        EXPECT_EQ(destination, GL_ONE);
        GLfloat colour[4], projection[16], modelView[16];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        EXPECT_FLOAT_EQ(colour[0], 0.5f);
        EXPECT_FLOAT_EQ(colour[1], 0.25f);
        EXPECT_FLOAT_EQ(colour[3], 0.75f);
        for (int i = 0; i < 16; ++i) {
            EXPECT_FLOAT_EQ(projection[i], projectionBefore[i]) << i;
            EXPECT_FLOAT_EQ(modelView[i], modelViewBefore[i]) << i;
        }
        if (!text) {
            EXPECT_EQ(litExtent(gl).count, 0);
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Large enough to cover the 640 x 480 frame wherever the pen stands. Texturing goes off so the
// quad is solid rather than filled from the sheet.
void paintEverything() {
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glVertex2i(-1000, -1000);
    glVertex2i(2000, -1000);
    glVertex2i(2000, 2000);
    glVertex2i(-1000, 2000);
    glEnd();
}

struct OutOfRange {
    const char* name;
    const char* text;
    int set;
    const char* same;  // what it must draw exactly like
    int sameSet;
};

class TextureFontOutOfRange : public TextureFont, public testing::WithParamInterface<OutOfRange> {};

TEST_P(TextureFontOutOfRange, CodesWithoutGlyphDrawNothingAndDoNotAdvance) {
    const OutOfRange& k = GetParam();
    // The range covers the offsets these cases can form: set 1 with code 255 gives 255 + 96 = 351,
    // and set -1 with code 32 gives 32 - 160 = -128.
    const std::vector<uint32_t> traps = defineTrapLists(textureFontBase, 400, 512, paintEverything);
    const std::vector<uint8_t> expected = draw(k.same, k.sameSet);
    const std::vector<uint8_t> got = draw(k.text, k.set);
    // TearDown deletes just the font's 256 names, so the traps have to go here.
    deleteLists(traps);
    EXPECT_EQ(got, expected);
}

// A code's glyph is code - 32 + 128 * set. With set -1, \xc1 gives 193 - 160 = 33, set 0's 'A'. In
// set 1, code 1 gives 97, which is a real list, so there the frame comparison catches a stray
// glyph, not a trap. INT_MIN * 128 is a multiple of 2^32 and would wrap round to set 0 in 32-bit
// arithmetic, yet nothing may be drawn.
const OutOfRange outOfRange[] = {
    {"controls_set1", "we\x01 got\x1f a", 1, "we got a", 1},
    {"high_set1", "\xa0we\xff got", 1, "we got", 1},
    {"controls_set0", "\x05zarv\x1e", 0, "zarv", 0},
    {"set0_reaches_into_set1", "\xc1", 0, "A", 1},  // glyph 161 is set 1's 'A'
    {"negative_set_high_codes", "\xc1\xc2 \x41", -1, "AB", 0},
    {"most_negative_set", "zarv", INT_MIN, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Codes, TextureFontOutOfRange, testing::ValuesIn(outOfRange),
                         [](const testing::TestParamInfo<OutOfRange>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------
// Bitmap font

class BitmapFont : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL(gl);
        buildBitmapFont();
        ASSERT_TRUE(glIsList(bitmapFontBase + ('A' - 32)));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit per pixel, so raster positions given in the tests are window pixels.
        glOrtho(0, gl.width(), 0, gl.height(), -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // glRasterPos latches the current colour, so white has to be set before a test positions
        // its text.
        glColor3f(1, 1, 1);
        clearFrame();
    }
    void TearDown() override {
        if (gl.ok()) glDeleteLists(bitmapFontBase, 96);
    }
    // GL keeps the raster position in window coordinates, and drawing a bitmap moves it on by the
    // glyph's advance.
    static float rasterX() {
        GLfloat p[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, p);
        return p[0];
    }
    // Raster advance of one print from x = 100.
    template <typename... Args>
    float advanceOf(const char* format, Args... args) {
        // Setting the position anew makes each measurement independent of earlier prints.
        glRasterPos2i(100, 200);
        printBitmap(format, args...);
        return rasterX() - 100;
    }
    TestGlContext gl;
};

// Arial Bold at an em of 24 pixels: capitals stand about 17 pixels on the baseline, the
// descender of g reaches about 5 below, and A advances about 17.
TEST_F(BitmapFont, DrawsTheGlyphOnTheBaselineAndAdvances) {
    glRasterPos2i(100, 200);
    printBitmap("%c", 'A');
    const float advance = rasterX() - 100;
    const Extent a = litExtent(gl, 128);
    EXPECT_NEAR(advance, 17, 1.5);
    ASSERT_GT(a.count, 40);
    EXPECT_EQ(a.bottom, 200);
    EXPECT_NEAR(a.top - a.bottom + 1, 17, 1);
    EXPECT_GE(a.left, 100);
    EXPECT_LE(a.right, 100 + int(advance) + 1);

    // Upright: the apex row is narrower than the feet.
    auto span = [&](int y) {
        int lit = 0;
        for (int x = a.left; x <= a.right; ++x) lit += gl.pixel(x, y).r > 128;
        return lit;
    };
    EXPECT_LT(span(a.top), span(a.bottom));

    // The A stands at the same position and would otherwise be part of the g's extent.
    clearFrame();
    glRasterPos2i(100, 200);
    printBitmap("g");
    const Extent g = litExtent(gl, 128);
    EXPECT_NEAR(200 - g.bottom, 5, 1);
}

TEST_F(BitmapFont, LeavesTheListBaseAsItWas) {
    // An arbitrary base: a print that left its own base behind, or reset it to 0, would fail.
    glListBase(77);
    printBitmap("%s %d", "score", 42);
    GLint base = 0;
    glGetIntegerv(GL_LIST_BASE, &base);
    EXPECT_EQ(base, 77);
    EXPECT_GT(litExtent(gl).count, 100);
}

TEST_F(BitmapFont, NullFormatDrawsNothing) {
    glRasterPos2i(100, 200);
    printBitmap(nullptr);
    EXPECT_FLOAT_EQ(rasterX(), 100);
    EXPECT_EQ(litExtent(gl).count, 0);
}

TEST_F(BitmapFont, LongTextIsCutAt255Characters) {
    const float x = advanceOf("x");
    // A zero advance would make the equalities below hold for any length.
    ASSERT_GT(x, 5);
    const std::string longText(300, 'x');
    // The end lies far outside the window, which is fine: glBitmap moves the raster position
    // without clipping it. The lengths 255 and 254 then pin the limit exactly, since a cut one
    // character earlier would fail the former.
    EXPECT_FLOAT_EQ(advanceOf("%s", longText.c_str()), 255 * x);
    EXPECT_FLOAT_EQ(advanceOf("%s", std::string(255, 'x').c_str()), 255 * x);
    EXPECT_FLOAT_EQ(advanceOf("%s", std::string(254, 'x').c_str()), 254 * x);
}

// A bitmap of zero size draws nothing but still moves the raster position, so a stray call shows
// up as 1000 extra pixels of advance.
void jumpFar() { glBitmap(0, 0, 0, 0, 1000, 0, nullptr); }

TEST_F(BitmapFont, CodesOutside32To127DrawNothingAndDoNotAdvance) {
    const std::vector<uint32_t> traps = defineTrapLists(bitmapFontBase, 64, 300, jumpFar);
    const float a = advanceOf("A");
    // The literals are split because a hex escape swallows any hex digits after it: "\x01A" would
    // be the single code 0x1A.
    EXPECT_FLOAT_EQ(advanceOf("\x01" "A\x1f\x80\xff" "A"), 2 * a);
    // %c with 0 puts a zero byte at the front of the formatted text. The A behind it must still be
    // drawn, so stopping at the first zero byte would give an advance of 0.
    EXPECT_FLOAT_EQ(advanceOf("%c%c", 0, 'A'), a);
    deleteLists(traps);
}

}  // namespace
