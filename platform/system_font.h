// platform/system_font.h: raster glyphs of an installed font, as display lists.
//
// The font is looked up by family name through fontconfig (which maps "Arial" to a
// metric-compatible face such as Liberation Sans), rendered by FreeType as one-bit
// bitmaps at the given pixel height (character height, without internal leading),
// and compiled into one GL display list per character: the glyph drawn with glBitmap
// at the raster position, offset by its origin, and the raster position advanced by
// the glyph's advance width. Needs a current GL context.
//
// Back ends: freetype/system_font_ft.cpp (fontconfig and FreeType, as above),
// win32/system_font_win32.cpp (GDI's wglUseFontBitmaps), web/system_font_web.cpp (the
// page's canvas text, through page.h).
#pragma once

namespace platform {

// Compiles lists listBase .. listBase + count - 1 for characters first .. first + count - 1.
// False, with no list touched, when no font can be found or loaded.
bool buildSystemFontBitmaps(const char* family, int pixelHeight, bool bold, int first, int count,
                            unsigned listBase);

}  // namespace platform
