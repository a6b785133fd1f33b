// Small JPEG files made at test time with libjpeg's own encoder, so that the decoding
// tests need no committed pictures and can reach the codings the show must accept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class JpegColour {
    Rgb,        // 3 samples a pixel, stored as YCbCr
    Grey,       // 1 sample a pixel
    CmykAdobe,  // 4 samples a pixel, inverted as Photoshop stores them, with the Adobe marker
    YcckAdobe,  // the same samples, stored as YCCK
    CmykPlain,  // 4 samples a pixel as ink amounts, no Adobe marker
};

struct JpegOptions {
    int quality = 95;
    int hSampling = 1;  // luma sampling factors: 2 x 2 is 4:2:0, 2 x 1 is 4:2:2
    int vSampling = 1;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;     // a restart marker every so many MCU rows
    bool extraSegments = false;  // EXIF and ICC segments before the frame, as cameras write
};

// Samples run top row first, as a camera would deliver them.
struct SourcePicture {
    int width = 0, height = 0, components = 3;
    std::vector<uint8_t> samples;
    uint8_t at(int x, int y, int c) const {
        return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(components) + size_t(c)];
    }
};

// Writes the picture under name into the running test's own temporary folder
// (support/temp_folder.h); returns the path.
std::string writeJpegFixture(const std::string& name, const SourcePicture& picture, JpegColour colour,
                             const JpegOptions& options = {});
std::string writeBytesFixture(const std::string& name, const std::vector<uint8_t>& bytes);
