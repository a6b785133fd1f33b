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

#include <GL/gl.h>

namespace {
ViewSize sceneView;  // the view of the last initialisation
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
    frameTimer.start(60.0f);
    return fontsBuilt;
}

bool renderFrame() {
    frameTimer.update();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    runFrameScript(sceneView);
    return true;
}
