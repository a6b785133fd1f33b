#include "text/texture_font.h"

#include "assets/textures.h"

#include "platform/gl.h"

#include <cstring>
#include <string>

uint32_t textureFontBase = 0;

namespace {
constexpr int glyphCount = 256;
constexpr int glyphsPerSet = 128;
constexpr int firstCode = 32;
}  // namespace

bool buildTextureFont() {
    textureFontBase = glGenLists(glyphCount);
    if (textureFontBase == 0) return false;
    glBindTexture(GL_TEXTURE_2D, glyphSheet[0]);
    for (int g = 0; g < glyphCount; ++g) {
        // Single precision on purpose: these are the coordinates the sheet was laid out for.
        const float s0 = float(g % 16) / 16.0f;
        const float s1 = s0 + 1.0f / 16.0f;
        const float t1 = 1.0f - float(g / 16) / 16.0f;
        const float t0 = t1 - 1.0f / 16.0f;
        glNewList(textureFontBase + uint32_t(g), GL_COMPILE);
        glBegin(GL_QUADS);
        glTexCoord2f(s0, t0);
        glVertex2i(0, 0);
        glTexCoord2f(s1, t0);
        glVertex2i(16, 0);
        glTexCoord2f(s1, t1);
        glVertex2i(16, 16);
        glTexCoord2f(s0, t1);
        glVertex2i(0, 16);
        glEnd();
        glTranslated(10, 0, 0);
        glEndList();
    }
    return true;
}

void printTextured(int32_t x, int32_t y, const char* text, int32_t set, float scale) {
    if (set > 1) set = 1;
    if (!text) text = "";

    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, glyphSheet[0]);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 640, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(x, y, 0);

    // Wide arithmetic: a far-out set must not overflow before it is found out of range.
    const int64_t offset = int64_t(set) * glyphsPerSet - firstCode;
    glListBase(GLuint(int64_t(textureFontBase) + offset));
    glScalef(scale, scale, scale);

    const size_t length = std::strlen(text);
    // Control codes never have a glyph, even where the set would land them on one.
    auto inFont = [offset](unsigned char c) {
        const int64_t glyph = offset + c;
        return c >= firstCode && glyph >= 0 && glyph < glyphCount;
    };
    bool allInFont = true;
    for (size_t i = 0; i < length && allInFont; ++i) allInFont = inFont(static_cast<unsigned char>(text[i]));

    if (allInFont) {
        glCallLists(GLsizei(length), GL_UNSIGNED_BYTE, text);
    } else {
        // Codes without a glyph would call lists that belong to someone else (or none):
        // they are dropped and do not advance.
        std::string kept;
        kept.reserve(length);
        for (size_t i = 0; i < length; ++i)
            if (inFont(static_cast<unsigned char>(text[i]))) kept.push_back(text[i]);
        glCallLists(GLsizei(kept.size()), GL_UNSIGNED_BYTE, kept.data());
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
