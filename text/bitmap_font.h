// text/bitmap_font.h: raster text from the system font "Arial", bold, 24 pixels.
//
// Characters 32 to 127, one display list each, drawn at the current raster position
// (whose colour is the current colour when the position was set) and advancing it.
#pragma once
#include "platform/printf_format.h"

#include <cstdint>

extern uint32_t bitmapFontBase;  // first of 96 display lists, character 32 first

bool buildBitmapFont();               // at every scene initialisation; false when no font or no lists
void printBitmap(const char* format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
// Formats into 256 bytes (longer text is cut at 255 characters) and draws it. A null
// format draws nothing. The list base is left as it was.
// Each of the first `count` characters of text at a raster position of its own, (x[i],
// y[i]) in the current model-view: the same as glRasterPos2f and printBitmap("%c") for
// one character after the other, without formatting and saving state for each. The
// list base is left as it was.
void printBitmapEach(const char* text, int32_t count, const float* x, const float* y);
