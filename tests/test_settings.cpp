// Reading config.ini: every reading rule, and files no one should write but someone will.
#include "app/settings.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Pairs are taken by position, not by label: the first value is the height, the second the width,
// then the bits and the fullscreen value. This is why the cases can name them a, b, c, d.
struct Expected {
    int32_t height, width, bits, full;
};

// viewH and viewW are what the second reader, with its 16-byte buffer, must find in the same
// content. It takes the first two values only.
struct ReadingCase {
    const char* name;
    std::string content;
    Expected window;
    int32_t viewH, viewW;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its messages,
// not the raw content, which may hold NULs and control bytes.
void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

// Writes content.size() bytes, so NULs inside the content reach the file. An earlier config.ini in
// that folder is overwritten.
fs::path scratchFile(const std::string& content) {
    fs::path file = fs::path(testTempFolder()) / "config.ini";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return file;
}

void clearSettings() {
    settings = {};
}

// Clearing comes first because a failed reader stores nothing: without it, values from an earlier
// case would pass for values read from this file. Each reader opens the file itself and so starts
// at its beginning.
void readBoth(const fs::path& file) {
    clearSettings();
    SettingsReader view(file.c_str(), 16);
    // From here on this local reader hides the global settings within the function.
    SettingsReader settings(file.c_str(), 12);
    readWindowSettings(settings);
    readViewSettings(view);
}

constexpr int32_t maxInt = 2147483647;
// 2147483648 does not fit an int, so the minimum is built from two values that do.
constexpr int32_t minInt = -2147483647 - 1;

// A value that cannot be read ends the reading, and the rest stay 0. In "a 09 b 640" the 0 opens
// an octal number that 9 cannot continue: the height is 0, "9" becomes the next label, and "b" has
// no digits, so the width is never stored. In the 16-character case, -000000000000012 is cut to
// -00000000000001, giving -1, and the left-over 2 becomes a label. Contents with NULs need an
// explicit length, which here also counts the literal's own terminator.
const ReadingCase readingCases[] = {
    {"one pair per line", "alto 480\nancho 640\nbits 32\npantalla 1\n", {480, 640, 32, 1}, 480, 640},
    {"all on one line", "a 480 b 640 c 32 d 0", {480, 640, 32, 0}, 480, 640},
    {"any white space", "\ta\v480\fb\r\n640  c\t\t32\n\nd\n2\n", {480, 640, 32, 2}, 480, 640},
    {"octal, hex and sign", "a 010 b 0x20 c +640 d 01", {8, 32, 640, 1}, 8, 32},
    {"upper-case hex", "a 0X1E0 b 0XaBc c 0 d 0x1", {480, 2748, 0, 1}, 480, 2748},
    {"negative values", "a -1 b -0x10 c -010 d -1", {-1, -16, -8, -1}, -1, -16},
    {"09 is 0 and its 9 is the next label", "a 09 b 640 c 32 d 1", {0, 0, 0, 0}, 0, 0},
    {"letters after digits become the next label", "a 640px b 480 c 32 d 1", {640, 0, 0, 0}, 640, 0},
    {"a value without digits", "a abc b 640 c 32 d 1", {0, 0, 0, 0}, 0, 0},
    {"a lone sign", "a + b 640", {0, 0, 0, 0}, 0, 0},
    {"0x without hex digits is 0", "a 0xg b 640 c 32 d 1", {0, 0, 0, 0}, 0, 0},
    {"file ends after the second pair", "a 480 b 640\n", {480, 640, 0, 0}, 480, 640},
    {"last value at the very end of the file", "a 480 b 640 c 32 d 1", {480, 640, 32, 1}, 480, 640},
    {"file ends inside a label", "a 480 b", {480, 0, 0, 0}, 480, 0},
    {"empty file", "", {0, 0, 0, 0}, 0, 0},
    {"only white space", " \n\t \r\n", {0, 0, 0, 0}, 0, 0},
    {"beyond the 32-bit range", "a 99999999999 b -99999999999 c 0xFFFFFFFF d -0x80000001",
     {maxInt, minInt, maxInt, minInt}, maxInt, minInt},
    {"exact 32-bit limits", "a 2147483647 b -2147483648 c 0x7fffffff d 0", {maxInt, minInt, maxInt, 0}, maxInt, minInt},
    {"at most 15 characters make a value", "a 1234567890123456789 b 5 c 1 d 1", {maxInt, 0, 0, 0}, maxInt, 0},
    {"15 characters with a sign", "a -00000000000012 b 640", {-10, 640, 0, 0}, -10, 640},
    {"the 16th character is left for the next read", "a -000000000000012 b 640", {-1, 0, 0, 0}, -1, 0},
    {"labels longer than the buffers", "averyveryverylonglabelindeed 480 anotherlonglabelhere 640 c 32 d 1",
     {480, 640, 32, 1}, 480, 640},
    {"binary garbage", std::string("\x00\xff\x01\x02garbage\x7f\x80 \xfe\xfd", 17), {0, 0, 0, 0}, 0, 0},
    {"NUL bytes inside labels", std::string("a\0b 480 c\0 640", 15), {480, 640, 0, 0}, 480, 640},
};

}  // namespace

class ReadingRules : public ::testing::TestWithParam<ReadingCase> {};

// The two readers differ in buffer size, so a rule that depended on it would show as a difference
// between the window and view values.
TEST_P(ReadingRules, BothReadersFollowTheRules) {
    const ReadingCase& c = GetParam();
    readBoth(scratchFile(c.content));
    EXPECT_EQ(settings.windowHeight, c.window.height);
    EXPECT_EQ(settings.windowWidth, c.window.width);
    EXPECT_EQ(settings.colourBits, c.window.bits);
    EXPECT_EQ(settings.fullscreenSetting, c.window.full);
    EXPECT_EQ(settings.viewHeight, c.viewH);
    EXPECT_EQ(settings.viewWidth, c.viewW);
}

INSTANTIATE_TEST_SUITE_P(ConfigFiles, ReadingRules, ::testing::ValuesIn(readingCases),
                         [](const ::testing::TestParamInfo<ReadingCase>& param) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique: two case names that differ only in punctuation would
                             // collide here.
                             std::string n = param.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A buffer of 12 keeps 11 characters and the terminator, a to k; one of 16 keeps 15, a to o.
TEST(SettingsReader, KeepsWhatFitsOfALongLabelAndSkipsTheRest) {
    fs::path file = scratchFile("abcdefghijklmnopqrstuvwxyz 7");
    SettingsReader twelve(file.c_str(), 12);
    ASSERT_TRUE(twelve.readLabel());
    EXPECT_STREQ(twelve.label(), "abcdefghijk");
    int32_t v = 0;
    // Getting 7 shows that l to z were consumed with the label; had they been left over, the value
    // would have started at a letter.
    EXPECT_TRUE(twelve.readValue(v));
    EXPECT_EQ(v, 7);

    SettingsReader sixteen(file.c_str(), 16);
    ASSERT_TRUE(sixteen.readLabel());
    EXPECT_STREQ(sixteen.label(), "abcdefghijklmno");
}

// Reaching the end of the file straight after the digits still delivers the value, though good()
// is false from then on. Whether a value arrived is told by what readValue returns, not by good().
TEST(SettingsReader, AFailedReaderStoresNothingMore) {
    fs::path file = scratchFile("a 480");
    SettingsReader reader(file.c_str(), 12);
    int32_t v = -5;
    EXPECT_TRUE(reader.readLabel());
    EXPECT_TRUE(reader.readValue(v));
    EXPECT_EQ(v, 480);
    EXPECT_FALSE(reader.good()) << "the file ended right after the digits";
    v = -5;
    EXPECT_FALSE(reader.readLabel());
    EXPECT_FALSE(reader.readValue(v));
    EXPECT_EQ(v, -5);
}

TEST(SettingsReader, AHugeSingleLineIsReadWithoutTrouble) {
    // A label that fills the largest file read, short of its values.
    const std::string values = " 480 b 640";
    // The file is exactly as long as the limit allows, 1,048,576 bytes: 1,048,566 of label and 10
    // of values.
    std::string content(largestSettingsFile - values.size(), 'x');
    content += values;
    readBoth(scratchFile(content));
    EXPECT_EQ(settings.windowHeight, 480);
    EXPECT_EQ(settings.windowWidth, 640);
    EXPECT_EQ(settings.viewHeight, 480);
}

// A file larger than any settings file is refused unread, as one that cannot be opened
// is: every value stays 0, and the refusal says why. Reading a 2 GB file of zeros took
// 48 s of processor time.
TEST(SettingsReader, AFileLargerThanAnySettingsFileIsRefusedUnread) {
    const std::string values = "alto 480 ancho 640 bits 32 pantalla 0";
    std::string justOver = values;
    // One byte over the limit, padded with white space behind valid pairs: if the file were read
    // after all, the height would come out as 480.
    justOver.resize(largestSettingsFile + 1, ' ');
    const fs::path sparse = fs::path(testTempFolder()) / "sparse.ini";
    {
        std::FILE* f = std::fopen(sparse.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(values.c_str(), f);
        std::fclose(f);
        // Extending by truncate leaves a hole that reads as zeros and takes up hardly any disk
        // space. The cast comes before the shift because 2 << 30 overflows an int.
        ASSERT_EQ(truncate(sparse.c_str(), off_t(2) << 30), 0) << "a sparse file of 2 GiB";
    }
    const struct {
        fs::path file;
        const char* refusal;
    } cases[] = {
        {scratchFile(justOver), "1048577 bytes, more than any settings file holds (1 MiB at most)"},
        {sparse, "2147483648 bytes, more than any settings file holds (1 MiB at most)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        settings = {};
        SettingsReader view(c.file.c_str(), 16);
        SettingsReader window(c.file.c_str(), 12);
        EXPECT_FALSE(window.good());
        EXPECT_EQ(window.refusal(), c.refusal);
        EXPECT_EQ(view.refusal(), c.refusal);
        readWindowSettings(window);
        readViewSettings(view);
        EXPECT_EQ(settings.windowHeight, 0);
        EXPECT_EQ(settings.windowWidth, 0);
        EXPECT_EQ(settings.colourBits, 0);
        EXPECT_EQ(settings.viewHeight, 0);
        EXPECT_EQ(settings.viewWidth, 0);
    }
}

TEST(SettingsReader, AMissingFileIsCreatedEmpty) {
    // The process id keeps test runs going on at the same time out of each other's folder;
    // remove_all clears what an earlier process with the same id may have left.
    fs::path dir = fs::temp_directory_path() / ("velorin-missing-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path file = dir / "config.ini";
    readBoth(file);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(settings.windowHeight, 0);
    EXPECT_EQ(settings.viewWidth, 0);
    fs::remove_all(dir);
}

// The zeros depend on the caller clearing settings beforehand: the reader itself leaves them
// alone, as the 99 shows. The missing parent folders are not created either.
TEST(SettingsReader, AFileThatCannotBeMadeGivesZeros) {
    fs::path file = fs::temp_directory_path() / "velorin-no-such-folder" / "deeper" / "config.ini";
    settings.windowHeight = 99;
    SettingsReader reader(file.c_str(), 12);
    EXPECT_FALSE(reader.good());
    readWindowSettings(reader);
    EXPECT_EQ(settings.windowHeight, 99) << "a failed reader stores nothing";
    EXPECT_FALSE(fs::exists(file));
}

// A settings file that is not a regular file is refused unread, and says what it is:
// a FIFO nobody writes to would block the start for ever, /dev/zero would never end.
TEST(SettingsReader, WhatIsNotARegularFileIsRefusedUnread) {
    // The names are appended without a separator, so the folder's string must end in a slash for
    // them to land inside it. mkfifo and symlink fail on a name that already exists.
    const std::string folder = testTempFolder();
    ASSERT_EQ(mkfifo((folder + "fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder + "zero.ini").c_str()), 0);
    // The link names itself, so resolving it fails with ELOOP; the refusal expected for it is the
    // system's own English error text.
    ASSERT_EQ(symlink("loop.ini", (folder + "loop.ini").c_str()), 0);
    struct Case {
        const char* file;
        const char* refusal;
    };
    const Case cases[] = {
        {"fifo.ini", "not a regular file but a FIFO"},
        {"zero.ini", "not a regular file but a character device"},
        {"loop.ini", "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        settings.windowHeight = 99;
        SettingsReader reader((folder + c.file).c_str(), 12);
        EXPECT_FALSE(reader.good()) << c.file;
        EXPECT_EQ(reader.refusal(), c.refusal) << c.file;
        readWindowSettings(reader);
        EXPECT_EQ(settings.windowHeight, 99) << c.file << ": a failed reader stores nothing";
    }
    // The counter-check: an ordinary file is accepted and its refusal stays empty.
    SettingsReader regular(scratchFile("alto 480\n").c_str(), 12);
    EXPECT_TRUE(regular.good());
    EXPECT_EQ(regular.refusal(), "");
}
