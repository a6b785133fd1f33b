// Picture files decoded with libjpeg from an open file, with the standard error manager
// and the standard-file source.
#include "platform/picture.h"

#include <cstddef>
#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace platform {
namespace {

// Photoshop (and libjpeg when asked for an Adobe marker) store CMYK inverted: 255 is
// no ink. Without the marker the values are taken as plain ink amounts.
void cmykRowToRgb(const uint8_t* cmyk, uint8_t* rgb, int width, bool inverted) {
    for (int x = 0; x < width; ++x) {
        int c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        rgb[3 * x] = uint8_t((c * k + 127) / 255);
        rgb[3 * x + 1] = uint8_t((m * k + 127) / 255);
        rgb[3 * x + 2] = uint8_t((y * k + 127) / 255);
    }
}

// Any other component count (an unusual colour space libjpeg passes through untouched)
// still has to fill exactly three bytes per pixel.
void otherRowToRgb(const uint8_t* in, uint8_t* rgb, int width, int components) {
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = in + size_t(x) * size_t(components);
        rgb[3 * x] = p[0];
        rgb[3 * x + 1] = components > 1 ? p[1] : p[0];
        rgb[3 * x + 2] = components > 2 ? p[2] : p[0];
    }
}

// The decompressor's source is attached; reads the whole picture into out. Any error
// goes to the standard error manager, which ends the process.
void decodeJpeg(jpeg_decompress_struct* decompressor, DecodedPicture& out) {
    jpeg_read_header(decompressor, TRUE);

    bool cmyk = false;
    switch (decompressor->jpeg_color_space) {
    case JCS_GRAYSCALE:
        decompressor->out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        decompressor->out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:
        break;
    }

    jpeg_start_decompress(decompressor);

    const int width = int(decompressor->output_width);
    const int height = int(decompressor->output_height);
    const int components = decompressor->output_components;
    const size_t rowBytes = 3 * size_t(width);
    out.width = width;
    out.height = height;
    out.rgb.reset(new uint8_t[rowBytes * size_t(height)]);

    const bool direct = components == 3 && !cmyk;
    std::vector<uint8_t> scratch(direct ? 0 : size_t(width) * size_t(components));
    const bool inverted = decompressor->saw_Adobe_marker != 0;

    // Textures have t = 0 at the bottom, so the first row read (the top) goes last.
    while (decompressor->output_scanline < decompressor->output_height) {
        const int k = int(decompressor->output_scanline);
        uint8_t* row = out.rgb.get() + size_t(height - 1 - k) * rowBytes;
        JSAMPROW target = direct ? row : scratch.data();
        if (jpeg_read_scanlines(decompressor, &target, 1) != 1) break;
        if (direct) continue;
        if (cmyk)
            cmykRowToRgb(scratch.data(), row, width, inverted);
        else
            otherRowToRgb(scratch.data(), row, width, components);
    }

    jpeg_finish_decompress(decompressor);
}

}  // namespace

bool decodePictureFile(const char* path, DecodedPicture& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;

    // The standard error manager is kept on purpose: a picture the decoder rejects ends
    // the show with libjpeg's own message and status 1.
    jpeg_decompress_struct decompressor;
    jpeg_error_mgr errors;
    decompressor.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompressor);
    jpeg_stdio_src(&decompressor, file);

    decodeJpeg(&decompressor, out);

    jpeg_destroy_decompress(&decompressor);
    std::fclose(file);
    return true;
}

}  // namespace platform
