#include "script/frame_script.h"

#include "platform/process.h"
#include "app/settings.h"
#include "assets/textures.h"
#include "audio/music_player.h"
#include "effects/flat_quad.h"
#include "effects/particles.h"
#include "effects/screen_space.h"
#include "effects/solids.h"
#include "text/bitmap_font.h"
#include "text/texture_font.h"
#include "timing/frame_timer.h"

#include <GL/gl.h>
#include <cmath>

float frameSpeed = 0;
bool mainPhase = false;
bool closingPhase = false;
int32_t objectMode = 1;
int32_t bounceCount = 0;
float objectAngle = 0;
float cubeSize = 0;
float cubeSizeStep = 0.001f;
float coilTurns = 0;
float coilTurnsStep = 0.014f;
int32_t staticFrame = 0;
float scrollX = 0;
float captionBrightness = 0;
int32_t captionIndex = 0;
float fadeLevel = 0;
uint32_t previousPhaseSeconds = 0;

namespace {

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
// frame with a capture pass advances the coil twice.
void coilStep() {
    float rx = float(std::cos(double(objectAngle)));
    float ry = float(std::sin(double(objectAngle)) + double(objectAngle));
    float rz = float(std::cos(double(objectAngle)) + double(objectAngle));
    glLoadIdentity();
    glTranslatef(0, 0, -120);
    glRotatef(rx, 1, 0, 0);
    glRotatef(ry, 0, 1, 0);
    glRotatef(rz, 0, 0, 1);
    glTranslatef(16, 0, 0);
    if (coilTurns > 6.0f || coilTurns < 0.0f) coilTurnsStep = -coilTurnsStep;
    coilTurns = coilTurns + coilTurnsStep * frameSpeed;
    drawCoil(coilTurns);
    objectAngle = objectAngle + 0.3f * frameSpeed;
}

void capturePass() {
    glViewport(0, 0, captureSize, captureSize);
    drawFeedbackLayer(1);
    bindSlot(0);
    if (objectMode == 2) coilStep();
    else drawCube(cubeSize);
    captureFeedback(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, viewWidth, viewHeight);
}

void drawObject() {
    drawFeedbackLayer(1);
    bindSlot(0);
    if (objectMode == 2) {
        coilStep();
        return;
    }
    drawCube(cubeSize);
    if (cubeSize > 1.0f || cubeSize < 0.0f) {
        cubeSizeStep = -cubeSizeStep;
        bounceCount += 1;
    }
    cubeSize = cubeSize + cubeSizeStep * frameSpeed;
    objectAngle = objectAngle + 1.0f;  // per frame, not per second: 4 degrees a frame
}

void drawStaticLayers() {
    glEnable(GL_TEXTURE_2D);
    setTint(musicIsLoud());
    glEnable(GL_BLEND);
    glLoadIdentity();
    bindSlot(5);
    if (staticFrame % 3 == 0) glRotatef(180, 0, 0, 1);
    glTranslatef(-4, -3, -7);
    drawFlatQuad(staticQuad);
    staticFrame += 1;

    setTint(!musicIsLoud());
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glLoadIdentity();
    bindSlot(4);
    glTranslatef(-4, -3, -7);
    drawFlatQuad(staticQuad);
}

void drawCornerPicture() {
    glLoadIdentity();
    bindSlot(3);
    float r = levelComponent();
    float g = levelComponent();
    float b = levelComponent();
    glColor3f(r, g, b);
    drawLogoQuad();
}

void drawScroller() {
    glLoadIdentity();
    glTranslatef(0, 0, -6);
    glEnable(GL_BLEND);
    glColor3f(levelComponent(), 0, 0);
    for (int32_t i = 0; i < scrollLength; ++i) {
        float x = 0.3f * float(i) + scrollX;
        float y = float(std::sin(double(2.0f * scrollX + float(i)))) / 3.0f;
        glRasterPos2f(x, y);
        printBitmap("%c", scrollText[i]);
    }
    scrollX = scrollX - 0.00871f * frameSpeed;
}

void drawTimedCaption() {
    if (sceneSeconds() < 25) return;
    glColor3f(captionBrightness, captionBrightness, captionBrightness);
    captionBrightness = captionBrightness + 0.045f * frameSpeed;
    if (captionBrightness >= 1.41f) {
        captionBrightness = 0;
        captionIndex += 1;
    }
    printTextured(200, 375, timedCaption(captionIndex), 1, 2.0f);
}

void runMainSequence() {
    updateMusic();
    if (bounceCount == 2) objectMode = 2;
    if (objectMode == 1) {
        glLoadIdentity();
        glTranslatef(0, 0, -10);
        glRotatef(-4.0f * objectAngle, 1, 1, 1);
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
    drawParticles(2);
    drawPanels(1);
}

void runTail() {
    glDisable(GL_BLEND);
    if (!closingPhase) return;
    updateMusic();
    glClearColor(fadeLevel, fadeLevel, fadeLevel, 0.5f);  // shows from the next frame's clear
    bindSlot(6);
    glEnable(GL_TEXTURE_2D);
    glColor3f(fadeLevel, fadeLevel, fadeLevel);
    if (fadeLevel < 1.0f) fadeLevel = fadeLevel + 0.002f * frameSpeed;
    glLoadIdentity();
    glTranslatef(0, 0, -6);
    glScalef(5, 5, 0);
    drawFlatQuad(endQuad);
    if (sceneSeconds() >= 89) fadeLevel = fadeLevel - 0.004f * frameSpeed;
    if (!(fadeLevel > 0.0f)) platform::endProcess(0);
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

void resetFrameScript() {
    frameSpeed = 0;
    mainPhase = false;
    closingPhase = false;
    objectMode = 1;
    bounceCount = 0;
    objectAngle = 0;
    cubeSize = 0;
    cubeSizeStep = 0.001f;
    coilTurns = 0;
    coilTurnsStep = 0.014f;
    staticFrame = 0;
    scrollX = 0;
    captionBrightness = 0;
    captionIndex = 0;
    fadeLevel = 0;
    previousPhaseSeconds = 0;
}

void runFrameScript() {
    frameSpeed = speedFactor();
    if (sceneSeconds() >= 75 && !closingPhase) drawPanels(0);

    uint32_t now = sceneSeconds();
    bool reachedMain = now >= 2 && previousPhaseSeconds < 2;
    bool reachedClosing = now >= 80 && previousPhaseSeconds < 80;
    previousPhaseSeconds = now;
    if (reachedMain && !reachedClosing) {
        mainPhase = true;
    } else if (reachedClosing) {
        mainPhase = false;
        closingPhase = true;
        runTail();
        return;
    } else if (!mainPhase) {
        runTail();
        return;
    }
    runMainSequence();
    runTail();
}
