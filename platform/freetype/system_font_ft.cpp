// System font bitmaps through fontconfig (which face) and FreeType (which pixels).
#include "platform/system_font.h"

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

struct FontFile {
    std::string path;
    int index = 0;
};

// The name goes through fontconfig's own substitution rules, so "Arial" finds whatever
// the system declares metric-compatible with it; no path is assumed.
bool findFontFile(const char* family, bool bold, FontFile& found) {
    if (!FcInit()) return false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(""));
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family ? family : ""));
    if (bold) FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;

    FcChar8* file = nullptr;
    int index = 0;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        found.path = reinterpret_cast<const char*>(file);
        found.index = index;
    }
    FcPatternDestroy(match);
    return ok;
}

// FreeType's one-bit rows run top-down with their own pitch; glBitmap wants them
// bottom-up and byte-packed.
std::vector<GLubyte> bottomUpRows(const FT_Bitmap& bitmap) {
    const int rows = int(bitmap.rows);
    const int rowBytes = (int(bitmap.width) + 7) / 8;
    const int pitch = std::abs(bitmap.pitch);
    std::vector<GLubyte> bits(size_t(rowBytes) * size_t(rows));
    for (int r = 0; r < rows; ++r) {
        // A negative pitch means FreeType already stores the rows bottom-up.
        const int sourceRow = bitmap.pitch >= 0 ? r : rows - 1 - r;
        const unsigned char* source = bitmap.buffer + size_t(sourceRow) * size_t(pitch);
        std::copy(source, source + rowBytes, bits.begin() + ptrdiff_t(rows - 1 - r) * rowBytes);
    }
    return bits;
}

}  // namespace

bool buildSystemFontBitmaps(const char* family, int pixelHeight, bool bold, int first, int count,
                            unsigned listBase) {
    FontFile fontFile;
    if (!findFontFile(family, bold, fontFile)) return false;

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontFile.path.c_str(), fontFile.index, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    // A pixel height of 24 here is the em height, which is what a font requested by
    // character height (no internal leading) measures.
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight)) != 0) {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return false;
    }

    // Bitmaps in a list are unpacked when compiled, so the packing must be ours now.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);

    for (int i = 0; i < count; ++i) {
        const unsigned long code = static_cast<unsigned long>(first + i);
        glNewList(listBase + unsigned(i), GL_COMPILE);
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
            const FT_GlyphSlot glyph = face->glyph;
            const FT_Bitmap& bitmap = glyph->bitmap;
            const GLfloat advance = GLfloat(glyph->advance.x) / 64.0f;
            if (bitmap.width == 0 || bitmap.rows == 0 || !bitmap.buffer ||
                bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
                // A glyph without ink still advances. Mesa refuses a null bitmap inside a
                // display list (GL_OUT_OF_MEMORY, and no advance), so it gets an empty one.
                static const GLubyte noInk = 0;
                glBitmap(0, 0, 0, 0, advance, 0, &noInk);
            } else {
                const std::vector<GLubyte> bits = bottomUpRows(bitmap);
                // The origin sits on the baseline, so a line of text lines up whatever
                // each glyph's ink extent.
                glBitmap(GLsizei(bitmap.width), GLsizei(bitmap.rows), GLfloat(-glyph->bitmap_left),
                         GLfloat(int(bitmap.rows) - glyph->bitmap_top), advance, 0, bits.data());
            }
        }
        glEndList();
    }

    glPopClientAttrib();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

}  // namespace platform
