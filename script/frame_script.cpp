#include "script/frame_script.h"

#include "platform/process.h"
#include "assets/textures.h"
#include "audio/music_player.h"
#include "effects/flat_quad.h"
#include "effects/particles.h"
#include "effects/screen_space.h"
#include "effects/solids.h"
#include "text/bitmap_font.h"
#include "text/texture_font.h"
#include "timing/frame_timer.h"

#include "platform/gl.h"
#include <cmath>

FrameScriptState script;

namespace {

// The view of the frame being drawn, for the passes that narrow the viewport and
// restore it.
ViewSize frameView;

void bindSlot(int slot) { glBindTexture(GL_TEXTURE_2D, textureSlots[slot]); }

bool musicIsLoud() { return musicLevel() >= loudLevel; }

// Each component takes a fresh reading, as the level moves while the frame is drawn.
float levelComponent() { return float(musicLevel()) / 256.0f; }

// 8 x 6 units from the model-view origin: the whole view at depth -7 once translated.
constexpr QuadCorner staticQuad[4] = {{0, 0, 0, 0}, {0, 1, 0, 6}, {1, 1, 8, 6}, {1, 0, 8, 0}};
// A unit square about the origin, scaled up for the end picture.
constexpr QuadCorner endQuad[4] = {{0, 0, -0.5f, -0.5f}, {0, 1, -0.5f, 0.5f}, {1, 1, 0.5f, 0.5f}, {1, 0, 0.5f, -0.5f}};

void setTint(bool violetTint) {
    if (violetTint) glColor3f(violet[0], violet[1], violet[2]);
    else glColor3f(1.0f, 1.0f, 1.0f);
}

// Moves and turns the coil, then draws it. Runs once per drawing of the coil, so a
// frame with a capture pass advances the coil twice. Leaves the coil's model-view;
// the rest as drawCoil leaves it (what was on before).
void coilStep() {
    float rx = float(std::cos(double(script.objectAngle)));
    float ry = float(std::sin(double(script.objectAngle)) + double(script.objectAngle));
    float rz = float(std::cos(double(script.objectAngle)) + double(script.objectAngle));
    glLoadIdentity();
    glTranslatef(0, 0, -120);
    glRotatef(rx, 1, 0, 0);
    glRotatef(ry, 0, 1, 0);
    glRotatef(rz, 0, 0, 1);
    glTranslatef(16, 0, 0);
    if (script.coilTurns > 6.0f || script.coilTurns < 0.0f) script.coilTurnsStep = -script.coilTurnsStep;
    script.coilTurns = script.coilTurns + script.coilTurnsStep * script.frameSpeed;
    drawCoil(script.coilTurns);
    script.objectAngle = script.objectAngle + 0.3f * script.frameSpeed;
}

// The snapshot for the trail: the frame so far drawn again into the capture square and
// copied into slot 1. Leaves the full viewport, slot 1 bound, the cleared buffers, and
// what drawFeedbackLayer leaves (depth test on, blending off, colour (1, 1, 1, 0.9));
// with the coil, the coil's model-view.
void capturePass() {
    glViewport(0, 0, captureSize, captureSize);
    drawFeedbackLayer(1, frameView);
    bindSlot(0);
    if (script.objectMode == 2) coilStep();
    else drawCube(script.cubeSize);
    captureFeedback(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, frameView.width, frameView.height);
}

// The trail over the whole frame, then the cube or the coil in it. Leaves slot 0 bound,
// depth test on, blending off, colour (1, 1, 1, 0.9), and the object's model-view.
void drawObject() {
    drawFeedbackLayer(1, frameView);
    bindSlot(0);
    if (script.objectMode == 2) {
        coilStep();
        return;
    }
    drawCube(script.cubeSize);
    if (script.cubeSize > 1.0f || script.cubeSize < 0.0f) {
        script.cubeSizeStep = -script.cubeSizeStep;
        script.bounceCount += 1;
    }
    script.cubeSize = script.cubeSize + script.cubeSizeStep * script.frameSpeed;
    script.objectAngle = script.objectAngle + 1.0f;  // per frame, not per second: 4 degrees a frame
}

// The group's name drawn into the capture square: the 640 x 480 text frame squeezed
// into the square puts the word inside the snapshot, so it trails with everything else.
// Leaves the full viewport and what printTextured leaves (depth test on, texturing and
// blending off, glyph sheet bound).
void drawCornerLogo() {
    drawInCaptureSquare([] { printTextured(200, 75, "zarv", 1, 3.0f); }, frameView);
}

// Leaves texturing and blending on, slot 4 bound, the second layer's tint and its
// model-view.
void drawStaticLayers() {
    glEnable(GL_TEXTURE_2D);
    setTint(musicIsLoud());
    glEnable(GL_BLEND);
    glLoadIdentity();
    bindSlot(5);
    if (script.staticFrame % 3 == 0) glRotatef(180, 0, 0, 1);
    glTranslatef(-4, -3, -7);
    drawFlatQuad(staticQuad);
    script.staticFrame += 1;

    setTint(!musicIsLoud());
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glLoadIdentity();
    bindSlot(4);
    glTranslatef(-4, -3, -7);
    drawFlatQuad(staticQuad);
}

// Leaves what drawLogoQuad leaves (depth test on, texturing and blending off), slot 3
// bound, and the level's grey as the colour.
void drawCornerPicture() {
    glLoadIdentity();
    bindSlot(3);
    float r = levelComponent();
    float g = levelComponent();
    float b = levelComponent();
    glColor3f(r, g, b);
    drawLogoQuad();
}

// Leaves blending on, the scroller's model-view and its red as the colour; the raster
// position after the last character.
void drawScroller() {
    glLoadIdentity();
    glTranslatef(0, 0, -6);
    glEnable(GL_BLEND);
    glColor3f(levelComponent(), 0, 0);
    float x[scrollLength], y[scrollLength];
    for (int32_t i = 0; i < scrollLength; ++i) {
        x[i] = 0.3f * float(i) + script.scrollX;
        y[i] = float(std::sin(double(2.0f * script.scrollX + float(i)))) / 3.0f;
    }
    printBitmapEach(scrollText, scrollLength, x, y);
    script.scrollX = script.scrollX - 0.00871f * script.frameSpeed;
}

// From second 25 only; then leaves what printTextured leaves (depth test on, texturing
// and blending off, the glyph sheet bound) and the caption's grey as the colour.
void drawTimedCaption() {
    if (sceneSeconds() < timedCaptionsSecond) return;
    glColor3f(script.captionBrightness, script.captionBrightness, script.captionBrightness);
    script.captionBrightness = script.captionBrightness + 0.045f * script.frameSpeed;
    if (script.captionBrightness >= 1.41f) {
        script.captionBrightness = 0;
        script.captionIndex += 1;
    }
    printTextured(200, 375, timedCaption(script.captionIndex), 1, 2.0f);
}

// Leaves what drawPanels leaves (blending off, colour black, the right panel's
// model-view) after drawParticles (depth test off, texturing on, slot 2 bound): the
// next frame starts with texturing on and depth test off.
void runMainSequence() {
    updateMusic();
    if (script.bounceCount == 2) script.objectMode = 2;
    if (script.objectMode == 1) {
        glLoadIdentity();
        glTranslatef(0, 0, -10);
        glRotatef(-4.0f * script.objectAngle, 1, 1, 1);
    }
    if (rateGate(captureRate)) capturePass();
    drawObject();
    drawCornerLogo();
    printTextured(200, 75, fixedCaption, 1, 2.0f);
    drawStaticLayers();
    drawCornerPicture();
    drawScroller();
    drawTimedCaption();
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    drawParticles(2, musicLevel);
    drawPanels(1);
}

// Leaves blending off; in the closing, also slot 6 bound, texturing on, the end
// picture's model-view and grey, and that grey as the clear colour of the next frame.
void runTail() {
    glDisable(GL_BLEND);
    if (!script.closingPhase) return;
    updateMusic();
    glClearColor(script.fadeLevel, script.fadeLevel, script.fadeLevel, 0.5f);  // shows from the next frame's clear
    bindSlot(6);
    glEnable(GL_TEXTURE_2D);
    glColor3f(script.fadeLevel, script.fadeLevel, script.fadeLevel);
    if (script.fadeLevel < 1.0f) script.fadeLevel = script.fadeLevel + 0.002f * script.frameSpeed;
    glLoadIdentity();
    glTranslatef(0, 0, -6);
    glScalef(5, 5, 0);
    drawFlatQuad(endQuad);
    if (sceneSeconds() >= fadeOutSecond) script.fadeLevel = script.fadeLevel - 0.004f * script.frameSpeed;
    if (!(script.fadeLevel > 0.0f)) platform::endProcess(0);
}

}  // namespace

const char* timedCaption(int32_t index) {
    switch (index) {
    case 0: return "i said";
    case 1: return "we got a winner";
    case 3: return "we got a winner";
    default: return "";
    }
}

void runFrameScript(ViewSize view) {
    frameView = view;
    script.frameSpeed = speedFactor();
    if (sceneSeconds() >= panelsCloseSecond && !script.closingPhase) drawPanels(0);

    uint32_t now = sceneSeconds();
    bool reachedMain = now >= mainSequenceSecond && script.previousPhaseSeconds < mainSequenceSecond;
    bool reachedClosing = now >= closingSecond && script.previousPhaseSeconds < closingSecond;
    script.previousPhaseSeconds = now;
    if (reachedMain && !reachedClosing) {
        script.mainPhase = true;
    } else if (reachedClosing) {
        script.mainPhase = false;
        script.closingPhase = true;
        runTail();
        return;
    } else if (!script.mainPhase) {
        runTail();
        return;
    }
    runMainSequence();
    runTail();
}
