// Pictures: decoding to upright RGB whatever the coding, the failure paths, and the
// textures the scene loads, read back from real GL.
#include "assets/textures.h"

#include "platform/dialogs.h"
#include "platform/jpeg_markers.h"
#include "platform/picture.h"
#include "platform/process.h"
#include "script/scene.h"
#include "support/gl_context.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_folder.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct ImageDeleter {
    void operator()(ImageData* image) const { freeImage(image); }
};
using Image = std::unique_ptr<ImageData, ImageDeleter>;

uint8_t pixelAt(const ImageData& image, int x, int row, int c) {
    return image.pixels[size_t(row) * size_t(image.rowBytes) + size_t(x) * 3 + size_t(c)];
}

// Brightness runs from light at the top to dark at the bottom, some 5 levels a row, and
// the hue changes only across: every row is told apart by luma, which no chroma
// subsampling touches.
SourcePicture rampPicture(int width, int height) {
    SourcePicture p{width, height, 3, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = 230 - 190.0 * y / (height - 1), a = 2 * M_PI * x / width;
            const double rgb[3] = {v + 20 * std::sin(a), v + 20 * std::cos(a), v - 20 * std::sin(a)};
            for (int c = 0; c < 3; ++c) p.samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = uint8_t(std::lround(rgb[c]));
        }
    return p;
}

double rowDistance(const ImageData& image, int row, const SourcePicture& source, int sourceRow) {
    double sum = 0;
    for (int x = 0; x < image.width; ++x)
        for (int c = 0; c < 3; ++c) sum += std::abs(int(pixelAt(image, x, row, c)) - int(source.at(x, sourceRow, c)));
    return sum / (image.width * 3);
}

// Every buffer row must be the source row it claims to be: its nearest source row is the
// mirrored one, so a flip, a duplicated or a skipped row shows.
void expectUpright(const ImageData& image, const SourcePicture& source) {
    ASSERT_EQ(image.width, source.width);
    ASSERT_EQ(image.height, source.height);
    ASSERT_EQ(image.rowBytes, 3 * source.width);
    for (int k = 0; k < image.height; ++k) {
        int nearest = 0;
        for (int s = 1; s < source.height; ++s)
            if (rowDistance(image, k, source, s) < rowDistance(image, k, source, nearest)) nearest = s;
        EXPECT_EQ(nearest, source.height - 1 - k) << "buffer row " << k;
        EXPECT_LT(rowDistance(image, k, source, source.height - 1 - k), 2.5) << "buffer row " << k;
    }
}

struct CodingCase {
    const char* name;
    JpegOptions options;
};

const CodingCase codings[] = {
    {"baseline444", {}},
    {"baseline420", {95, 2, 2}},
    {"baseline422", {95, 2, 1}},
    {"progressive420", {95, 2, 2, true}},
    {"arithmetic420", {95, 2, 2, false, true}},
    {"restarts_exif_icc", {95, 2, 2, false, false, 1, true}},
    {"progressive_arithmetic_restarts", {95, 1, 1, true, true, 2, true}},
};

class JpegCoding : public testing::TestWithParam<CodingCase> {};

// 40 x 36 leaves partial MCUs on both edges for every sampling.
TEST_P(JpegCoding, DecodesUprightBottomRowFirst) {
    const SourcePicture source = rampPicture(40, 36);
    const std::string path = writeJpegFixture(std::string(GetParam().name) + ".jpg", source, JpegColour::Rgb,
                                              GetParam().options);
    Image image(loadJpeg(path.c_str()));
    ASSERT_TRUE(image);
    expectUpright(*image, source);
}

INSTANTIATE_TEST_SUITE_P(Codings, JpegCoding, testing::ValuesIn(codings),
                         [](const testing::TestParamInfo<CodingCase>& param) { return std::string(param.param.name); });

TEST(JpegDecoding, SubsampledAndFullChromaGiveTheSameBuffer) {
    const SourcePicture source = rampPicture(48, 40);
    const std::string full = writeJpegFixture("same_444.jpg", source, JpegColour::Rgb);
    const std::string sub = writeJpegFixture("same_420.jpg", source, JpegColour::Rgb, {95, 2, 2});
    Image a(loadJpeg(full.c_str())), b(loadJpeg(sub.c_str()));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    int worst = 0;
    for (size_t i = 0; i < size_t(a->rowBytes) * size_t(a->height); ++i)
        worst = std::max(worst, std::abs(int(a->pixels[i]) - int(b->pixels[i])));
    EXPECT_LE(worst, 8);
    // Bottom of the buffer is the dark bottom of the picture.
    EXPECT_LT(pixelAt(*b, 24, 0, 0), 60);
    EXPECT_GT(pixelAt(*b, 24, b->height - 1, 0), 180);
}

// Two flat halves, top and bottom, so colour and orientation are checked together.
SourcePicture halves(int components, std::vector<uint8_t> top, std::vector<uint8_t> bottom) {
    SourcePicture p{16, 16, components, {}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < components; ++c) p.samples.push_back(y < 8 ? top[size_t(c)] : bottom[size_t(c)]);
    return p;
}

struct ColourCase {
    const char* name;
    JpegColour colour;
    int components;
    std::vector<uint8_t> top, bottom;     // as stored
    std::vector<int> topRgb, bottomRgb;   // as the texture must show them
};

class JpegColourSpace : public testing::TestWithParam<ColourCase> {};

TEST_P(JpegColourSpace, ConvertsToRgb) {
    const ColourCase& k = GetParam();
    const std::string path = writeJpegFixture(std::string(k.name) + ".jpg", halves(k.components, k.top, k.bottom), k.colour);
    Image image(loadJpeg(path.c_str()));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->rowBytes, 48);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixelAt(*image, 8, 12, c), k.topRgb[size_t(c)], 6) << "top, channel " << c;
        EXPECT_NEAR(pixelAt(*image, 8, 3, c), k.bottomRgb[size_t(c)], 6) << "bottom, channel " << c;
    }
}

const ColourCase colourCases[] = {
    {"grey", JpegColour::Grey, 1, {200}, {40}, {200, 200, 200}, {40, 40, 40}},
    // Inverted CMYK: red is no cyan, full magenta and yellow, no black, each stored as 255 - ink.
    {"cmyk_adobe", JpegColour::CmykAdobe, 4, {255, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 0}, {0, 0, 255}},
    {"ycck_adobe", JpegColour::YcckAdobe, 4, {255, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 0}, {0, 0, 255}},
    // Half black ink over green, inverted: 255 - 128.
    {"cmyk_adobe_black", JpegColour::CmykAdobe, 4, {0, 255, 0, 127}, {255, 255, 255, 255}, {0, 127, 0}, {255, 255, 255}},
    {"cmyk_plain", JpegColour::CmykPlain, 4, {0, 255, 255, 0}, {255, 255, 0, 0}, {255, 0, 0}, {0, 0, 255}},
};

INSTANTIATE_TEST_SUITE_P(Spaces, JpegColourSpace, testing::ValuesIn(colourCases),
                         [](const testing::TestParamInfo<ColourCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------
// Failures

struct Box {
    std::string text, caption;
    platform::dialogs::Icon icon;
    platform::dialogs::Buttons buttons;
};
std::vector<Box> boxes;
std::vector<int> endings;

platform::dialogs::Answer recordBox(const char* text, const char* caption, platform::dialogs::Icon icon,
                                    platform::dialogs::Buttons buttons) {
    boxes.push_back({text, caption, icon, buttons});
    return platform::dialogs::Answer::Ok;
}
void recordEnding(int status) { endings.push_back(status); }

// Boxes and process endings are recorded instead of shown and carried out.
class RecordedBoxesAndEndings : public testing::Test {
protected:
    void SetUp() override {
        boxes.clear();
        endings.clear();
        platform::dialogs::setResponder(recordBox);
        platform::setProcessEnding(recordEnding);
    }
    void TearDown() override {
        platform::dialogs::setResponder(nullptr);
        platform::setProcessEnding(nullptr);
    }
};
class MissingPicture : public RecordedBoxesAndEndings {};

TEST_F(MissingPicture, ShowsTheBoxAndEndsWithStatusOne) {
    uint32_t table[3] = {11, 22, 33};
    loadTexture(table, "no/such/picture.jpg", 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error cargando texturas.");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].icon, platform::dialogs::Icon::None);
    EXPECT_EQ(boxes[0].buttons, platform::dialogs::Buttons::Ok);
    EXPECT_EQ(endings, std::vector<int>{1});
    EXPECT_EQ(table[1], 22u);
}

TEST_F(MissingPicture, LoadJpegReturnsNullAfterTheBox) {
    EXPECT_EQ(loadJpeg("no/such/picture.jpg"), nullptr);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(endings.empty());  // ending is the caller's business
}

// The box belongs to the texture loader; the decoder only says the file is not there.
TEST_F(MissingPicture, DecoderReportsItWithoutABoxAndLeavesTheResultEmpty) {
    platform::DecodedPicture picture;
    picture.width = 7;
    std::string message;
    EXPECT_EQ(platform::decodePictureFile("no/such/picture.jpg", platform::PictureLimits{}, picture, message),
              platform::PictureOutcome::CannotOpen);
    EXPECT_EQ(picture.width, 7);
    EXPECT_FALSE(picture.rgb);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(endings.empty());
}

// Whatever keeps a picture from being opened, the line names the file and says why, and
// what is not a regular file is never read: a FIFO nobody writes to would block the
// load for ever, /dev/zero would feed it without end.
TEST_F(MissingPicture, EveryPictureThatCannotBeOpenedGetsALineNamingItAndWhy) {
    const std::string folder = testTempFolder();
    ASSERT_EQ(mkfifo((folder + "fifo.jpg").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder + "zero.jpg").c_str()), 0);
    ASSERT_EQ(symlink("loop.jpg", (folder + "loop.jpg").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "folder.jpg").c_str(), 0700), 0);
    struct Case {
        std::string file, why;
    };
    const Case cases[] = {
        {"missing.jpg", "cannot be opened (No such file or directory)"},
        {"fifo.jpg", "cannot be opened (not a regular file but a FIFO)"},
        {"zero.jpg", "cannot be opened (not a regular file but a character device)"},
        {"loop.jpg", "cannot be opened (Too many levels of symbolic links)"},
        {"folder.jpg", "cannot be opened (not a regular file but a folder)"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        const std::string path = folder + c.file;
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadJpeg(path.c_str()), nullptr) << c.file;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, path + ": " + c.why + "\n") << c.file;
        ASSERT_EQ(boxes.size(), 1u) << c.file;
        EXPECT_EQ(boxes[0].text, "Error cargando texturas.");
    }
}

TEST_F(MissingPicture, NullPathDoesNothing) {
    uint32_t table[2] = {5, 6};
    loadTexture(table, nullptr, 0);
    EXPECT_EQ(table[0], 5u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(endings.empty());
}

struct CorruptCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
};

class CorruptPicture : public testing::TestWithParam<CorruptCase> {};

// Ends with status 1 after one line naming the file and saying why; no box.
TEST_P(CorruptPicture, EndsWithTheDecodersMessageAndStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = writeBytesFixture(GetParam().name, GetParam().bytes);
    uint32_t table[1] = {};
    EXPECT_EXIT(loadTexture(table, path.c_str(), 0), testing::ExitedWithCode(1),
                std::string(GetParam().name) + ": (" + GetParam().message + ")");
}

const CorruptCase corruptCases[] = {
    {"gif.jpg", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "Not a JPEG file"},
    {"soi_only.jpg", {0xFF, 0xD8}, "JPEG datastream contains no image"},
    {"empty.jpg", {}, "Not a JPEG file|Empty input file"},
};

INSTANTIATE_TEST_SUITE_P(Files, CorruptPicture, testing::ValuesIn(corruptCases),
                         [](const testing::TestParamInfo<CorruptCase>& param) {
                             std::string n = param.param.name;
                             return n.substr(0, n.find('.'));
                         });

// ---------------------------------------------------------------------------------------
// On GL

std::vector<uint8_t> levelPixels(int level, int& width, int& height) {
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Rows of one half are identical in the picture, so they must be in the texture too:
// a 37-pixel row uploaded with 4-byte alignment would slide one byte more each row.
TEST(TextureUpload, OddWidthUploadsWithoutShearAndUpright) {
    TestGlContext gl;
    REQUIRE_GL(gl);
    SourcePicture p{37, 20, 3, {}};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 37; ++x) {
            p.samples.push_back(uint8_t(x * 255 / 36));
            p.samples.push_back(y < 10 ? 0 : 255);  // green only in the bottom half
            p.samples.push_back(uint8_t(255 - x * 255 / 36));
        }
    const std::string path = writeJpegFixture("odd_width.jpg", p, JpegColour::Rgb, {100});

    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    uint32_t table[2] = {};
    loadTexture(table, path.c_str(), 1);
    GLint alignment = 0, bound = 0, minFilter = 0, magFilter = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(alignment, 8);
    EXPECT_NE(table[1], 0u);
    EXPECT_EQ(uint32_t(bound), table[1]);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(magFilter, GL_LINEAR);

    int w = 0, h = 0;
    const std::vector<uint8_t> level0 = levelPixels(0, w, h);
    ASSERT_GE(w, 16);
    ASSERT_GE(h, 8);
    auto at = [&](int x, int y, int c) { return int(level0[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)]); };
    // Away from the seam between the halves, every row of a half equals its first row.
    const int rowsPerHalf = h / 2;
    for (int half = 0; half < 2; ++half) {
        const int first = half * rowsPerHalf, last = first + rowsPerHalf - 2;
        const int reference = half == 0 ? first : last;
        for (int y = first + (half == 0 ? 0 : 1); y <= last; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(at(x, y, c), at(x, reference, c), 6) << "x " << x << " y " << y;
    }
    // Row 0 is the bottom (green); red climbs and blue falls from left to right.
    EXPECT_GT(at(w / 2, 0, 1), 230);
    EXPECT_LT(at(w / 2, h - 1, 1), 25);
    EXPECT_LT(at(0, 0, 0), 30);
    EXPECT_GT(at(w - 1, 0, 0), 225);
    EXPECT_GT(at(0, 0, 2), 225);
    EXPECT_LT(at(w - 1, 0, 2), 30);
    glDeleteTextures(1, &table[1]);
}

std::string shipped(const char* name) { return std::string(VELORIN_SOURCE_DIR) + "/data/imagenes/" + name; }

void expectCompleteChain(uint32_t texture, int width, int height, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(glIsTexture(texture));
    glBindTexture(GL_TEXTURE_2D, texture);
    int level = 0;
    for (int w = width, h = height;; ++level) {
        GLint gw = 0, gh = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &gw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &gh);
        ASSERT_EQ(gw, w) << "level " << level;
        ASSERT_EQ(gh, h) << "level " << level;
        if (w == 1 && h == 1) break;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

// The scene's own set-up, run in the data folder: each slot must hold its picture
// exactly (level 0 of a power-of-two picture is the decoded picture itself) with a full
// mipmap chain, slot 1 the blank feedback target, and slotCount must end at 7.
class SceneSlots : public RecordedBoxesAndEndings {};

TEST_F(SceneSlots, SetUpFillsEachSlotWithItsPicture) {
    TestGlContext gl;
    REQUIRE_GL(gl);
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(VELORIN_SOURCE_DIR "/data"), 0);
    slotCount = 5;  // set-up must start the slots again from 0
    const bool initialised = initialiseScene(ViewSize{gl.width(), gl.height()});
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_TRUE(initialised);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(endings.empty());
    EXPECT_EQ(slotCount, 7);

    struct Expected {
        const char* what;
        uint32_t texture;
        const char* file;  // null: the feedback target
    };
    const Expected expected[] = {
        {"slot 0", textureSlots[0], "kiwi.jpg"},      {"slot 1", textureSlots[1], nullptr},
        {"slot 2", textureSlots[2], "particula.jpg"}, {"slot 3", textureSlots[3], "vel.jpg"},
        {"slot 4", textureSlots[4], "estatica.jpg"},  {"slot 5", textureSlots[5], "estatica1.jpg"},
        {"slot 6", textureSlots[6], "velorin.jpg"},   {"glyph sheet", glyphSheet[0], "fuente.jpg"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.what);
        ASSERT_TRUE(glIsTexture(e.texture));
        glBindTexture(GL_TEXTURE_2D, e.texture);
        int w = 0, h = 0;
        const std::vector<uint8_t> level0 = levelPixels(0, w, h);
        if (!e.file) {
            EXPECT_EQ(w, 128);
            EXPECT_EQ(h, 128);
            EXPECT_EQ(*std::max_element(level0.begin(), level0.end()), 0);
            continue;
        }
        platform::DecodedPicture picture;
        std::string message;
        ASSERT_EQ(platform::decodePictureFile(shipped(e.file).c_str(), platform::PictureLimits{}, picture, message),
                  platform::PictureOutcome::Decoded)
            << message;
        ASSERT_EQ(w, picture.width);
        ASSERT_EQ(h, picture.height);
        size_t differing = 0, first = 0;
        for (size_t i = level0.size(); i-- > 0;)
            if (level0[i] != picture.rgb[i]) {
                ++differing;
                first = i;
            }
        EXPECT_EQ(differing, 0u) << "first at byte " << first << " of " << e.file;
        expectCompleteChain(e.texture, picture.width, picture.height, e.file);
    }

    // Eight distinct textures: nothing overwrote another slot.
    std::vector<uint32_t> names(textureSlots, textureSlots + 7);
    names.push_back(glyphSheet[0]);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());

    // The sprite is drawn additively, so its border must be exactly black.
    glBindTexture(GL_TEXTURE_2D, textureSlots[2]);
    int w = 0, h = 0;
    const std::vector<uint8_t> sprite = levelPixels(0, w, h);
    int border = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                for (int c = 0; c < 3; ++c) border = std::max(border, int(sprite[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)]));
    EXPECT_EQ(border, 0);
    EXPECT_GT(sprite[(size_t(h / 2) * size_t(w) + size_t(w / 2)) * 3], 200);
}

TEST(ShippedPictures, NullPathKeepsItsSlotAndTheNextLoadTakesTheNext) {
    TestGlContext gl;
    REQUIRE_GL(gl);
    slotCount = 3;
    textureSlots[3] = 4242;
    loadNextSlot(nullptr);
    EXPECT_EQ(slotCount, 4);
    EXPECT_EQ(textureSlots[3], 4242u);
    textureSlots[4] = 0;
    loadNextSlot(shipped("particula.jpg").c_str());
    EXPECT_EQ(slotCount, 5);
    EXPECT_TRUE(glIsTexture(textureSlots[4]));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(uint32_t(bound), textureSlots[4]);
}

// ---------------------------------------------------------------------------------------
// Hostile pictures: a decode stays within its limits and its work, whatever the file says.

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    if (!f) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

// A small real picture whose frame header is rewritten to claim width x height: a file
// of a few hundred bytes that asks for any size.
std::vector<uint8_t> claimingSize(int width, int height, const JpegOptions& options = {}) {
    std::vector<uint8_t> bytes =
        fileBytes(writeJpegFixture("claim.jpg", rampPicture(16, 16), JpegColour::Rgb, options));
    for (size_t i = 0; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) {
            bytes[i + 5] = uint8_t(height >> 8);
            bytes[i + 6] = uint8_t(height);
            bytes[i + 7] = uint8_t(width >> 8);
            bytes[i + 8] = uint8_t(width);
            break;
        }
    return bytes;
}

// A progressive CMYK picture whose last scan is repeated until it has thousands.
std::vector<uint8_t> withScans(int extraScans) {
    JpegOptions progressive;
    progressive.progressive = true;
    SourcePicture cmyk{16, 16, 4, std::vector<uint8_t>(16 * 16 * 4, 90)};
    std::vector<uint8_t> bytes = fileBytes(writeJpegFixture("scans.jpg", cmyk, JpegColour::CmykAdobe, progressive));
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) lastScan = i;
    const std::vector<uint8_t> scan(bytes.begin() + long(lastScan), bytes.end() - 2);  // up to the end marker
    std::vector<uint8_t> out(bytes.begin(), bytes.end() - 2);
    for (int k = 0; k < extraScans; ++k) out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

TEST(HostilePicture, RefusedBeforeAllocationOrAfterBoundedWork) {
    platform::PictureLimits show;  // 16384 a side, 64 MiB
    platform::PictureLimits small;
    small.largestSide = 32;
    platform::PictureLimits fewBytes;
    fewBytes.largestBytes = 3 * 16 * 15;
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        platform::PictureLimits limits;
        platform::PictureOutcome outcome;
        const char* message;
    } cases[] = {
        {"claims 30000 x 30000", claimingSize(30000, 30000), show, platform::PictureOutcome::TooLarge,
         "30000 x 30000 pixels"},
        {"claims 65500 x 65500", claimingSize(65500, 65500), show, platform::PictureOutcome::TooLarge,
         "65500 x 65500 pixels"},
        {"side within, bytes not", claimingSize(16000, 16000), show, platform::PictureOutcome::TooLarge,
         "16000 x 16000 pixels"},
        {"wider than the caller's side", claimingSize(33, 16), small, platform::PictureOutcome::TooLarge, "33 x 16"},
        {"more bytes than the caller allows", claimingSize(16, 16), fewBytes, platform::PictureOutcome::TooLarge,
         "16 x 16"},
        {"thousands of scans", withScans(2000), show, platform::PictureOutcome::Rejected, "more than 500 scans"},
        {"not a picture", {'G', 'I', 'F', '8', '9', 'a'}, show, platform::PictureOutcome::Rejected, "Not a JPEG file"},
        {"nothing at all", {}, show, platform::PictureOutcome::Rejected, ""},
        {"a few scans more is still a picture", withScans(20), show, platform::PictureOutcome::Decoded, ""},
        {"exactly at the caller's side", claimingSize(32, 16), small, platform::PictureOutcome::Decoded, ""},
    };
    for (const Case& c : cases) {
        platform::DecodedPicture picture;
        std::string message;
        EXPECT_EQ(platform::decodePictureMemory(c.bytes.data(), c.bytes.size(), c.limits, picture, message), c.outcome)
            << c.name << ": " << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        if (c.outcome == platform::PictureOutcome::Decoded) {
            EXPECT_TRUE(picture.rgb) << c.name;
        } else {
            EXPECT_FALSE(picture.rgb) << c.name << ": nothing handed out";
            EXPECT_EQ(picture.width, 0) << c.name;
        }
    }
}

// The show's loader turns a refused picture into a line naming the file and status 1.
TEST(HostilePicture, TheShowEndsWithTheFileAndItsSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<uint8_t> bytes = claimingSize(30000, 30000);
    const std::string path = writeBytesFixture("huge.jpg", bytes);
    uint32_t table[1] = {};
    EXPECT_EXIT(loadTexture(table, path.c_str(), 0), testing::ExitedWithCode(1),
                "huge.jpg: 30000 x 30000 pixels is larger than a texture can hold");
}

// A damaged picture that still decodes plays, after libjpeg's first warning in its own
// words behind the file's name, so that the line says which picture it is about.
class DamagedPicture : public RecordedBoxesAndEndings {};

TEST_F(DamagedPicture, PlaysAfterOneWarningThatNamesTheFile) {
    const std::vector<uint8_t> good = fileBytes(writeJpegFixture("good.jpg", rampPicture(16, 16), JpegColour::Rgb));
    // Three bytes of damage in the header, before its first quantisation table (DQT).
    std::vector<uint8_t> extraneous = good;
    for (size_t i = 2; i + 1 < extraneous.size(); ++i)
        if (extraneous[i] == 0xFF && extraneous[i + 1] == 0xDB) {
            extraneous.insert(extraneous.begin() + long(i), {1, 2, 3});
            break;
        }
    std::vector<uint8_t> cutAndExtraneous(extraneous.begin(), extraneous.end() - 40);
    const struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* warning;
    } cases[] = {
        {"cut.jpg", std::vector<uint8_t>(good.begin(), good.end() - 40), "Premature end of JPEG file"},
        {"extraneous.jpg", extraneous, "Corrupt JPEG data: 3 extraneous bytes before marker 0xdb"},
        // The first warning alone, as libjpeg's standard treatment writes it.
        {"both.jpg", cutAndExtraneous, "Corrupt JPEG data: 3 extraneous bytes before marker 0xdb"},
    };
    for (const Case& c : cases) {
        const std::string path = writeBytesFixture(c.file, c.bytes);
        testing::internal::CaptureStderr();
        ImageData* image = loadJpeg(path.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(image, nullptr) << c.file;
        freeImage(image);
        EXPECT_EQ(said, path + ": " + c.warning + "\n") << c.file;
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(endings.empty());
}

// The marker walk that the Windows build judges pictures with before WIC sees them,
// against libjpeg itself on the same bytes: the same refusal in the same words, the
// frame header's size, the scans, and "Premature end of JPEG file" exactly where
// libjpeg warns it.
TEST(JpegMarkers, JudgeWhatLibjpegJudgesInItsWords) {
    const std::vector<uint8_t> good = fileBytes(writeJpegFixture("good.jpg", rampPicture(16, 16), JpegColour::Rgb));
    const auto markerAt = [&](uint8_t code) {
        for (size_t i = 0; i + 1 < good.size(); ++i)
            if (good[i] == 0xFF && good[i + 1] == code) return i;
        ADD_FAILURE() << "no marker " << int(code);
        return size_t(0);
    };
    const auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + long(size)); };
    const auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> out = good;
        std::copy(bytes.begin(), bytes.end(), out.begin() + long(at));
        return out;
    };
    std::vector<uint8_t> withoutFrame = good;
    const size_t frame = markerAt(0xC0);
    withoutFrame.erase(withoutFrame.begin() + long(frame),
                       withoutFrame.begin() + long(frame + 2 + (size_t(good[frame + 2]) << 8 | good[frame + 3])));
    std::vector<uint8_t> unknownMarker = good;
    unknownMarker.insert(unknownMarker.begin() + 2, {0xFF, 0x4F, 0x00, 0x02});
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* headerError;  // what the walk says, "" for nothing
        bool endsEarly;
    } cases[] = {
        {"a whole picture", good, "", false},
        {"cut in its coded data", cut(good.size() - 40), "", true},
        {"without its EOI", cut(good.size() - 2), "", true},
        {"cut before its scan", cut(markerAt(0xDA)), "missing SOS marker", true},
        {"cut in its APP0 segment", cut(markerAt(0xE0) + 6), "contains no image", true},
        {"SOI and EOI", {0xFF, 0xD8, 0xFF, 0xD9}, "contains no image", false},
        {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "Not a JPEG file: starts with 0x47 0x49", false},
        {"one byte", {0xFF}, "Not a JPEG file: starts with 0xff 0xff", true},
        {"nothing", {}, "Empty input file", false},
        {"two SOI markers", with(2, {0xFF, 0xD8}), "two SOI markers", false},
        {"a scan before any frame", withoutFrame, "SOS before SOF", false},
        {"a lossless frame", with(frame, {0xFF, 0xC3}), "SOF type 0xc3", false},
        {"a marker libjpeg does not know", unknownMarker, "Unsupported marker type 0x4f", false},
        {"a frame 0 pixels wide", with(frame + 7, {0, 0}), "Empty JPEG image", false},
        {"claims 30000 x 30000", claimingSize(30000, 30000), "", false},
        {"thousands of scans", withScans(2000), "", false},
        {"a few scans more", withScans(20), "", false},
    };
    for (const Case& c : cases) {
        const platform::JpegMarkers walk = platform::readJpegMarkers(c.bytes.data(), c.bytes.size());
        EXPECT_NE(walk.headerError.find(c.headerError), std::string::npos) << c.name << ": " << walk.headerError;
        if (!*c.headerError) EXPECT_EQ(walk.headerError, "") << c.name;
        EXPECT_EQ(walk.endsEarly, c.endsEarly) << c.name;

        platform::DecodedPicture picture;
        std::string message;
        testing::internal::CaptureStderr();
        const platform::PictureOutcome outcome =
            platform::decodePictureMemory(c.bytes.data(), c.bytes.size(), platform::PictureLimits{}, picture, message);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(walk.endsEarly, warnings.find(platform::jpegEndsEarlyWarning) != std::string::npos)
            << c.name << ": libjpeg wrote \"" << warnings << "\"";
        if (!walk.headerError.empty()) {
            EXPECT_EQ(outcome, platform::PictureOutcome::Rejected) << c.name;
            EXPECT_EQ(message, walk.headerError) << c.name;
        } else if (walk.scans > platform::mostPictureScans) {
            EXPECT_EQ(outcome, platform::PictureOutcome::Rejected) << c.name;
            EXPECT_NE(message.find("more than 500 scans"), std::string::npos) << c.name << ": " << message;
        } else if (outcome == platform::PictureOutcome::TooLarge) {
            EXPECT_NE(message.find(std::to_string(walk.width) + " x " + std::to_string(walk.height) + " pixels"),
                      std::string::npos)
                << c.name << ": " << message;
        } else {
            EXPECT_EQ(outcome, platform::PictureOutcome::Decoded) << c.name << ": " << message;
            EXPECT_EQ(walk.width, uint32_t(picture.width)) << c.name;
            EXPECT_EQ(walk.height, uint32_t(picture.height)) << c.name;
        }
    }
}

}  // namespace
