// The WAV writer: its 44-byte header field by field, the window of samples it writes,
// and the files it cannot write.
#include "audio/wav_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The stream buffer iterators take every byte as it is, whitespace included. A file that cannot be
// opened gives an empty vector, which the size checks then catch.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each byte is widened before its shift, so that a top byte of 128 or more does not shift into the
// sign bit of an int. Nothing checks the range: callers assert the file's size first.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
std::string text(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at + 4)); }

// Frame f of the music below: left 100 f - 300, right -(100 f) - 7, so that both signs,
// both bytes and the two channels are told apart.
std::vector<int16_t> music(int frames) {
    // Samples are interleaved, left then right, two per frame: frame 0 is -300, -7 and frame 9 is
    // 600, -907.
    std::vector<int16_t> samples;
    for (int f = 0; f < frames; ++f) {
        samples.push_back(int16_t(100 * f - 300));
        samples.push_back(int16_t(-100 * f - 7));
    }
    return samples;
}

struct Window {
    const char* name;
    uint32_t rate;
    // Both are counted in frames, not samples, and the window may reach beyond the music.
    uint64_t first, count;
};

TEST(WavFile, HeaderAndSamplesOfAWindowOfTheMusic) {
    const std::vector<int16_t> samples = music(10);
    const Window windows[] = {
        {"the whole music at 44.1 kHz", 44100, 0, 10},
        {"from frame 3, past the end: silence after frame 9", 48000, 3, 12},
        {"wholly past the end", 22050, 20, 4},
        {"nothing", 44100, 5, 0},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        const std::string path = testTempFolder() + "music.wav";
        std::string error;
        // A failed write ends the test here, as the checks below would read a file that is not
        // there.
        ASSERT_TRUE(writeWav(path, samples, w.rate, w.first, w.count, error)) << error;
        EXPECT_EQ(error, "");
        const std::vector<uint8_t> b = readBytes(path);
        // A frame is two 16-bit samples, 4 bytes. The 12-frame window has 48 data bytes, a 92-byte
        // file and a RIFF size of 84; the empty window is still a valid file of 44 header bytes.
        const uint32_t dataBytes = uint32_t(w.count * 4);
        ASSERT_EQ(b.size(), 44u + dataBytes);

        EXPECT_EQ(text(b, 0), "RIFF");
        EXPECT_EQ(le32(b, 4), 36u + dataBytes) << "RIFF size: the file less 8 bytes";
        EXPECT_EQ(text(b, 8), "WAVE");
        EXPECT_EQ(text(b, 12), "fmt ");
        EXPECT_EQ(le32(b, 16), 16u) << "fmt chunk size";
        EXPECT_EQ(le16(b, 20), 1u) << "PCM";
        EXPECT_EQ(le16(b, 22), 2u) << "channels";
        EXPECT_EQ(le32(b, 24), w.rate) << "sample rate";
        EXPECT_EQ(le32(b, 28), w.rate * 4) << "byte rate";
        EXPECT_EQ(le16(b, 32), 4u) << "block align";
        EXPECT_EQ(le16(b, 34), 16u) << "bits per sample";
        EXPECT_EQ(text(b, 36), "data");
        EXPECT_EQ(le32(b, 40), dataBytes) << "data size";

        for (uint64_t i = 0; i < w.count; ++i) {
            const uint64_t frame = w.first + i;
            // The music has 10 frames, so in the window from frame 3 the entries i = 0 to 6 are
            // music and i = 7 to 11 are zeros.
            const int16_t left = frame < 10 ? int16_t(100 * int(frame) - 300) : 0;
            const int16_t right = frame < 10 ? int16_t(-100 * int(frame) - 7) : 0;
            // The cast back to int16_t restores the sign that le16 drops. Left is at 44 + 4 * i
            // and right 2 bytes later.
            EXPECT_EQ(int16_t(le16(b, size_t(44 + 4 * i))), left) << "frame " << frame;
            EXPECT_EQ(int16_t(le16(b, size_t(46 + 4 * i))), right) << "frame " << frame;
        }
    }
}

// The window runs on past the writer's blocks of 65,536 frames without a seam.
TEST(WavFile, ALongWindowIsWrittenWhole) {
    const int frames = 70000;
    std::vector<int16_t> samples(size_t(frames) * 2);
    // The cast keeps the low 16 bits, and since 7919 is odd a value comes back only after 65,536
    // samples, so neighbours always differ and a slip by one sample shows.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 7919);
    const std::string path = testTempFolder() + "long.wav";
    std::string error;
    // Starting at frame 1 with a count of 70,000 crosses a block boundary and also asks for one
    // frame more than the music has left.
    ASSERT_TRUE(writeWav(path, samples, 44100, 1, frames, error)) << error;
    const std::vector<uint8_t> b = readBytes(path);
    ASSERT_EQ(b.size(), 44u + uint64_t(frames) * 4);
    EXPECT_EQ(le32(b, 40), uint32_t(frames * 4));
    // Here frame indexes the music; the file is one frame behind it, so music frame 1 sits at byte
    // 44. ASSERT stops at the first mismatch instead of reporting up to 139,998 of them.
    for (size_t frame = 1; frame < size_t(frames); ++frame)
        for (size_t c = 0; c < 2; ++c)
            ASSERT_EQ(int16_t(le16(b, 44 + 4 * (frame - 1) + 2 * c)), samples[2 * frame + c]) << frame;
    EXPECT_EQ(le16(b, 44 + 4 * (frames - 1)), 0u) << "the last frame is past the music: silence";
}

TEST(WavFile, FilesItCannotWriteAreReported) {
    const std::vector<int16_t> samples = music(4);
    std::string error;
    const std::string missing = testTempFolder() + "no/such/folder/music.wav";
    EXPECT_FALSE(writeWav(missing, samples, 44100, 0, 4, error));
    // rfind with position 0 can match only at the start, so this is a prefix test; the system's
    // reason follows the colon.
    EXPECT_EQ(error.rfind("cannot write " + missing + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(missing));

    // Cleared before each further case, so that a message left by the one before cannot satisfy
    // the check.
    error.clear();
    // The path exists but is a directory, which cannot be opened as a file for writing.
    const std::string folder = testTempFolder() + "a folder";
    fs::create_directory(folder);
    EXPECT_FALSE(writeWav(folder, samples, 44100, 0, 4, error));
    EXPECT_EQ(error.rfind("cannot write " + folder + ": ", 0), 0u) << error;

    // A full disk shows only when the file is closed, and errno still holds the failures
    // above: the message must be the close's own.
    if (fs::exists("/dev/full")) {
        error.clear();
        EXPECT_FALSE(writeWav("/dev/full", samples, 44100, 0, 4, error));
        EXPECT_EQ(error, std::string("cannot write /dev/full: No space left on device"));
    }

    // More than a WAV file's 32-bit sizes can hold is refused before anything is written.
    error.clear();
    const std::string tooLong = testTempFolder() + "too-long.wav";
    // This is the smallest count that does not fit: 1,073,741,815 frames are 4,294,967,260 bytes,
    // and the 36 header bytes of the RIFF size bring that to exactly 2^32. Only the count is
    // large; the music still has 4 frames.
    EXPECT_FALSE(writeWav(tooLong, samples, 44100, 0, (0xFFFFFFFFull - 36) / 4 + 1, error));
    EXPECT_EQ(error, "the soundtrack is too long for a WAV file");
    // No file at the path shows that the size is checked before the file is opened.
    EXPECT_FALSE(fs::exists(tooLong));
}

}  // namespace
