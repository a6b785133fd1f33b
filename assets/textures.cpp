#include "assets/textures.h"

#include "platform/process.h"
#include "platform/dialogs.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

uint32_t textureSlots[textureSlotCapacity];
int32_t slotCount = 0;
uint32_t glyphSheet[1];

void loadNextSlot(const char* path) {
    loadTexture(textureSlots, path, slotCount);
    // The slot is spent even without a picture, so later slots keep their fixed numbers.
    slotCount += 1;
}

void loadTexture(uint32_t* table, const char* path, int32_t index) {
    if (!path) return;
    ImageData* image = loadJpeg(path);
    if (!image) {
        // A missing picture is a failed start, not a clean one.
        platform::endProcess(1);
        return;
    }

    glGenTextures(1, &table[index]);
    glBindTexture(GL_TEXTURE_2D, table[index]);

    // Decoded rows are packed (3 x width bytes); the default 4-byte alignment would
    // shear any picture whose width is not a multiple of 4.
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, image->width, image->height, GL_RGB, GL_UNSIGNED_BYTE,
                      image->pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    freeImage(image);
}

ImageData* loadJpeg(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        platform::dialogs::showMessageBox("Error cargando texturas.", "ERROR", platform::dialogs::Icon::None,
                                          platform::dialogs::Buttons::Ok);
        return nullptr;
    }

    // The standard error manager is kept on purpose: a picture the decoder rejects ends
    // the show with libjpeg's own message and status 1.
    jpeg_decompress_struct decompressor;
    jpeg_error_mgr errors;
    decompressor.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompressor);
    jpeg_stdio_src(&decompressor, file);

    auto* image = new ImageData;
    decodeJpeg(&decompressor, image);

    jpeg_destroy_decompress(&decompressor);
    std::fclose(file);
    return image;
}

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

}  // namespace

void decodeJpeg(jpeg_decompress_struct* decompressor, ImageData* image) {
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
    image->width = width;
    image->height = height;
    image->rowBytes = 3 * width;
    image->pixels = new uint8_t[size_t(image->rowBytes) * size_t(height)];

    const bool direct = components == 3 && !cmyk;
    std::vector<uint8_t> scratch(direct ? 0 : size_t(width) * size_t(components));
    const bool inverted = decompressor->saw_Adobe_marker != 0;

    // Textures have t = 0 at the bottom, so the first row read (the top) goes last.
    while (decompressor->output_scanline < decompressor->output_height) {
        const int k = int(decompressor->output_scanline);
        uint8_t* row = image->pixels + size_t(height - 1 - k) * size_t(image->rowBytes);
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

void freeImage(ImageData* image) {
    if (!image) return;
    delete[] image->pixels;
    delete image;
}
