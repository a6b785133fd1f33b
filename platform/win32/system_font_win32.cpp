// Raster glyphs of a system font on Windows: the font made with CreateFont, selected into
// the current GL context's device context, and turned into display lists by
// wglUseFontBitmaps.
//
// A glyph without ink (the space) gets a list of its own afterwards that only advances
// the raster position: wglUseFontBitmaps compiles such glyphs as a glBitmap of a null
// bitmap, which Mesa refuses inside a display list (GL_OUT_OF_MEMORY, and no advance).
#include "platform/system_font.h"

#include "platform/win32/win32.h"

#include <GL/gl.h>

namespace platform {

bool buildSystemFontBitmaps(const char* family, int pixelHeight, bool bold, int first, int count,
                            unsigned listBase) {
    const HDC deviceContext = wglGetCurrentDC();
    if (!deviceContext || count <= 0) return false;
    // A negative height asks for the character height, without internal leading.
    const HFONT font = CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                   ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                   FF_DONTCARE | DEFAULT_PITCH, win32::widen(family).c_str());
    if (!font) return false;
    const HGDIOBJ previous = SelectObject(deviceContext, font);
    bool built = wglUseFontBitmapsA(deviceContext, DWORD(first), DWORD(count), listBase) != FALSE;
    // Mesa may have recorded an error for each inkless glyph: clear them all.
    while (glGetError() != GL_NO_ERROR) {
    }

    static const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    for (int i = 0; built && i < count; ++i) {
        GLYPHMETRICS metrics{};
        const DWORD inkBytes = GetGlyphOutlineW(deviceContext, UINT(first + i), GGO_BITMAP, &metrics, 0, nullptr,
                                                &identity);
        if (inkBytes != 0 && inkBytes != GDI_ERROR) continue;
        ABC widths{};
        INT advance = 0;
        if (GetCharABCWidthsW(deviceContext, UINT(first + i), UINT(first + i), &widths))
            advance = widths.abcA + INT(widths.abcB) + widths.abcC;
        else if (!GetCharWidth32W(deviceContext, UINT(first + i), UINT(first + i), &advance))
            advance = metrics.gmCellIncX;
        static const GLubyte noInk = 0;
        glNewList(listBase + unsigned(i), GL_COMPILE);
        glBitmap(0, 0, 0, 0, GLfloat(advance), 0, &noInk);
        glEndList();
    }

    SelectObject(deviceContext, previous);
    DeleteObject(font);
    return built;
}

}  // namespace platform
