// assets/textures.h: JPEG pictures into mipmapped textures, and the texture slots.
//
// Glossary
//   slot        an index into textureSlots; all drawing binds textures by slot:
//               0 the cube and coil picture, 1 the feedback target, 2 the particle
//               sprite, 3 the corner picture, 4 and 5 the static layers, 6 the end picture.
//   glyph sheet glyphSheet[0], the picture the texture font is cut from.
//   ImageData   a decoded picture: RGB rows with no filler, bottom row first, so that
//               texture coordinate t = 0 is the bottom of the picture.
//
// Decoding is the platform's (platform/picture.h), which also converts greyscale, CMYK
// and YCCK pictures to RGB. Any width uploads correctly.
//
// Failure: every picture that cannot be used ends the process with status 1, after a
// line on standard error naming the file and saying why. One that cannot be opened
// (missing, unreadable, not a regular file) also shows "Error cargando texturas." after
// its line; one the decoder rejects, or one larger than a texture can hold (its size is
// read from its header before anything is allocated), shows no box.
#pragma once
#include <cstdint>

struct ImageData {
    int32_t rowBytes = 0;   // 3 x width
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* pixels = nullptr;
};

inline constexpr int textureSlotCapacity = 16;
extern uint32_t textureSlots[textureSlotCapacity];
extern int32_t slotCount;       // the slot the next loadNextSlot fills
extern uint32_t glyphSheet[1];

void loadNextSlot(const char* path);                         // fills textureSlots[slotCount], then slotCount++
void loadTexture(uint32_t* table, const char* path, int32_t index); // null path: nothing; leaves the texture bound
ImageData* loadJpeg(const char* path);                        // null when the picture cannot be used (after its box or message)
void freeImage(ImageData* image);                             // frees the record and its pixels; null: nothing
