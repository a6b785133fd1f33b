// The scene's set-up at every opening of the display, and the frame.
#include "script/scene.h"

#include "assets/textures.h"
#include "effects/particles.h"
#include "effects/screen_space.h"
#include "effects/solids.h"
#include "platform/display.h"
#include "script/frame_script.h"
#include "text/bitmap_font.h"
#include "text/texture_font.h"
#include "timing/frame_timer.h"

#include "platform/gl.h"

namespace {
ViewSize sceneView;  // the view of the last initialisation
// The last frame drawn was unseen, so the scissor is still on at the capture square.
bool scissoredToCaptureSquare = false;
}

bool initialiseScene(ViewSize view) {
    sceneView = view;
    // Blending and texturing stay off: the first main-sequence frame draws its trail and
    // object untextured, because nothing has switched texturing on yet.
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_LINE_SMOOTH);
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    platform::display::setWindowTitle(productionTitle);

    slotCount = 0;
    loadNextSlot("imagenes/kiwi.jpg");
    createFeedbackTarget(1);
    slotCount += 1;
    loadNextSlot("imagenes/particula.jpg");
    loadNextSlot("imagenes/vel.jpg");
    loadNextSlot("imagenes/estatica.jpg");
    loadNextSlot("imagenes/estatica1.jpg");
    loadNextSlot("imagenes/velorin.jpg");

    seedParticles();
    panelOffset = 0.0f;

    loadTexture(glyphSheet, "imagenes/fuente.jpg", 0);
    const bool fontsBuilt = buildTextureFont() && buildBitmapFont();

    startSceneClock();
    script.previousPhaseSeconds = 0;
    frameClocks.frameTimer.start(60.0f);
    return fontsBuilt;
}

bool renderFrame() {
    frameClocks.frameTimer.update();
    if (scissoredToCaptureSquare) {
        // Mesa (22.3, llvmpipe) keeps clipping to the last scissor box it was handed
        // even after the test is switched off, until some later call happens to hand it
        // a new one. So the box is first widened to the whole view with the test still
        // on, and the frame's clear, which takes the box, hands it over; only then is the
        // test switched off. The clear covers the whole view either way.
        glScissor(0, 0, sceneView.width, sceneView.height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        scissoredToCaptureSquare = false;
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    runFrameScript(sceneView);
    return true;
}

// The snapshot is the only picture a frame hands on (every frame starts with a clear),
// and it is copied from the capture square alone. The scissor leaves every fragment in
// the square as the whole frame computes it and drops the rest before it costs much.
// Nothing else in the show touches the scissor; it stays on until the next renderFrame.
bool renderUnseenFrame() {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, captureSize, captureSize);
    scissoredToCaptureSquare = true;
    frameClocks.frameTimer.update();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    runFrameScript(sceneView);
    return true;
}
