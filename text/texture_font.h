// text/texture_font.h: text cut from the glyph sheet, drawn as textured quads.
//
// The sheet is a 16 x 16 grid of equal cells; glyph g is in column g mod 16 and row
// g div 16 from the top. Set 0 is glyphs 0-127 (upper half), set 1 glyphs 128-255
// (lower half), each starting at the space: code k in set s is glyph s*128 + k - 32.
// A glyph is a 16 x 16 quad that advances 10 units; text is placed in a fixed
// 640 x 480 frame (origin lower-left) stretched over the current viewport.
#pragma once
#include <cstdint>

extern uint32_t textureFontBase;  // first of 256 display lists, one per glyph

bool buildTextureFont();  // needs glyphSheet[0]; leaves the glyph sheet bound; false when GL has no lists to give
// Draws text at (x, y) of the 640 x 480 frame. Sets above 1 count as 1. Leaves depth test on,
// texturing and blending off, the glyph sheet bound and the list base pointing at the set.
void printTextured(int32_t x, int32_t y, const char* text, int32_t set, float scale);
