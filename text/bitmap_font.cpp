#include "text/bitmap_font.h"

#include "platform/system_font.h"

#include "platform/gl.h"

#include <cstdarg>
#include <cstdio>

uint32_t bitmapFontBase = 0;

namespace {
constexpr int firstCode = 32;
constexpr int codeCount = 96;
}  // namespace

bool buildBitmapFont() {
    bitmapFontBase = glGenLists(codeCount);
    if (bitmapFontBase == 0) return false;
    return platform::buildSystemFontBitmaps("Arial", 24, true, firstCode, codeCount, bitmapFontBase);
}

void printBitmap(const char* format, ...) {
    if (!format) return;

    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (written < 0) return;
    // The count comes from the formatter, not strlen, so a %c of code 0 is dropped below
    // like any other code without a glyph instead of cutting the text short.
    const int length = written < int(sizeof text) ? written : int(sizeof text) - 1;

    // Only codes that have a list are called: the names around the font belong to others.
    int kept = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= firstCode && c < firstCode + codeCount) text[kept++] = char(c);
    }

    glPushAttrib(GL_LIST_BIT);
    glListBase(bitmapFontBase - firstCode);
    glCallLists(kept, GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}

void printBitmapEach(const char* text, int32_t count, const float* x, const float* y) {
    glPushAttrib(GL_LIST_BIT);
    glListBase(bitmapFontBase - firstCode);
    for (int32_t i = 0; i < count; ++i) {
        glRasterPos2f(x[i], y[i]);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= firstCode && c < firstCode + codeCount) glCallLists(1, GL_UNSIGNED_BYTE, &c);
    }
    glPopAttrib();
}
