// Pictures into mipmapped textures, and the table of slots that names them.
#include "assets/textures.h"

#include "platform/dialogs.h"
#include "platform/picture.h"
#include "platform/process.h"

#include "platform/gl.h"

#include <cstdio>
#include <string>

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
        // A picture that cannot be used is a failed start, not a clean one.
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
    // No picture may ask for more than a texture can hold: the largest side GL takes
    // here, and a bound on bytes that every picture of the show is far below.
    platform::PictureLimits limits;
    GLint largestSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestSide);
    if (largestSide > 0) limits.largestSide = largestSide;

    platform::DecodedPicture picture;
    std::string message;
    switch (platform::decodePictureFile(path, limits, picture, message)) {
    case platform::PictureOutcome::Decoded:
        break;
    case platform::PictureOutcome::CannotOpen:
        // The line names the file, which the box cannot; it is written first, so that it
        // is there while the box waits. The box belongs to the display window, which the
        // scene is being set up in: in full screen it stays above it.
        std::fprintf(stderr, "%s: %s\n", path, message.c_str());
        std::fflush(stderr);
        platform::dialogs::showMessageBox("Error cargando texturas.", "ERROR", platform::dialogs::Icon::None,
                                          platform::dialogs::Buttons::Ok, platform::dialogs::Owner::DisplayWindow);
        return nullptr;
    case platform::PictureOutcome::TooLarge:
    case platform::PictureOutcome::Rejected: {
        // No box of the show's own says this: the line is shown in one where nobody
        // would read it alone, under the show's caption, owned as the box above.
        const std::string line = std::string(path) + ": " + message;
        platform::dialogs::showEndingLine(line.c_str(), "vornel 3.0", platform::dialogs::Owner::DisplayWindow);
        return nullptr;
    }
    }
    auto* image = new ImageData;
    image->rowBytes = 3 * picture.width;
    image->width = picture.width;
    image->height = picture.height;
    image->pixels = picture.rgb.release();
    return image;
}

void freeImage(ImageData* image) {
    if (!image) return;
    delete[] image->pixels;
    delete image;
}
