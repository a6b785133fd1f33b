#include "effects/screen_space.h"

#include "assets/textures.h"

#include "platform/gl.h"
#include <cstddef>
#include <cstdint>
#include <vector>

// Leaves the projection holding the pixel-unit ortho (y down, origin top-left) on top of
// the caller's, the model-view identity on top of the caller's, and the model-view mode.
void beginScreenSpace(ViewSize view) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, view.width, view.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// Leaves both matrices as they were before beginScreenSpace, in model-view mode.
void endScreenSpace() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The target starts black so that the first layers drawn from it add nothing before a
// snapshot has been taken. Leaves the new texture bound.
void createFeedbackTarget(int32_t slot) {
    std::vector<uint32_t> black(size_t(captureSize) * size_t(captureSize) * 3, 0u);
    glGenTextures(1, &textureSlots[slot]);
    glBindTexture(GL_TEXTURE_2D, textureSlots[slot]);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, captureSize, captureSize, 0, GL_RGB, GL_UNSIGNED_INT,
                 black.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// The last snapshot spread over whatever viewport is current: drawn in the capture
// square it lines up texel for texel with the pixels it was copied from, which is what
// makes the trail decay by exactly 0.9 per snapshot. Texturing is the caller's choice,
// so the same layer doubles as a flat additive wash. Leaves depth test on, blending off,
// blend (source alpha, one), colour (1, 1, 1, 0.9), the slot's texture bound and both
// matrices as found, in model-view mode.
void drawFeedbackLayer(int32_t slot, ViewSize view) {
    glPushMatrix();
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, textureSlots[slot]);
    glColor4f(1.0f, 1.0f, 1.0f, 0.9f);
    beginScreenSpace(view);
    const float w = float(view.width);
    const float h = float(view.height);
    // Screen space runs y down, the texture t up: the top edge takes t = 1.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, h);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(w, h);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(w, 0.0f);
    glEnd();
    endScreenSpace();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glPopMatrix();
}

void drawInCaptureSquare(void (*draw)(), ViewSize view) {
    glViewport(0, 0, captureSize, captureSize);
    draw();
    glViewport(0, 0, view.width, view.height);
}

// Leaves the slot's texture bound, its level 0 replaced by the capture square of the
// read buffer.
void captureFeedback(int32_t slot) {
    glBindTexture(GL_TEXTURE_2D, textureSlots[slot]);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, captureSize, captureSize, 0);
}
