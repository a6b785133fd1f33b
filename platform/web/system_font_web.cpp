// System font bitmaps from the page's canvas text: each character drawn in the browser's
// face for the family (which maps "Arial" as the system does, to Liberation Sans on
// Debian), at the pixel height and weight asked for, then cut to one bit a pixel (ink
// from half coverage up) and compiled into a display list of one glBitmap, as the
// desktop's FreeType glyphs are.
#include "platform/system_font.h"
#include "platform/web/page.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

namespace platform {

bool buildSystemFontBitmaps(const char* family, int pixelHeight, bool bold, int first, int count,
                            unsigned listBase) {
    if (!family || pixelHeight <= 0 || count <= 0) return false;
    std::vector<uint8_t> bits(256);
    float metrics[5] = {};
    // Whether the page can draw text at all, before any list is touched.
    if (velorin_page_font_glyph(family, pixelHeight, bold ? 1 : 0, first, nullptr, 0, metrics) < 0) return false;

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < count; ++i) {
        const int code = first + i;
        int needed = velorin_page_font_glyph(family, pixelHeight, bold ? 1 : 0, code, bits.data(), int(bits.size()), metrics);
        if (needed > int(bits.size())) {
            bits.resize(size_t(needed));
            needed = velorin_page_font_glyph(family, pixelHeight, bold ? 1 : 0, code, bits.data(), int(bits.size()), metrics);
        }
        const int width = int(metrics[0]), height = int(metrics[1]);
        const float left = metrics[2], top = metrics[3], advance = metrics[4];
        glNewList(listBase + unsigned(i), GL_COMPILE);
        if (width == 0 || height == 0) {
            glBitmap(0, 0, 0, 0, advance, 0, nullptr);
        } else {
            // The origin sits on the baseline, so a line of text lines up whatever each
            // glyph's ink extent.
            glBitmap(width, height, -left, float(height) - top, advance, 0, bits.data());
        }
        glEndList();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return true;
}

}  // namespace platform
