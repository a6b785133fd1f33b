/*
 * Opens a window with a GL context, runs one message-and-draw pass at a time and releases it all
 * again. Messages go to windowProcedure, which records keys and activity in displayState;
 * actOnKeys then reads that state to draw, end or switch mode. openDisplay sets a flag as each
 * resource is acquired, and closeDisplay goes by those flags, so it can clean up after an opening
 * that stopped halfway. The fullscreen flag serves both: it picks the mode to open and tells
 * closeDisplay whether to restore the desktop.
 */
#include "app/display_window.h"

#include "app/settings.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/process.h"
#include "script/scene.h"

#include "platform/gl.h"

#include <algorithm>
#include <iterator>

using namespace platform;
namespace dlg = platform::dialogs;

DisplayState displayState;

namespace {

void warn(const char* text, const char* caption = creationTitle) {
    dlg::showMessageBox(text, caption, dlg::Icon::Warning, dlg::Buttons::Ok);
}

void inform(const char* text) {
    dlg::showMessageBox(text, creationTitle, dlg::Icon::Information, dlg::Buttons::Ok);
}

// Steps after the window exists: on failure the display is released before the message.
bool failOpening(const char* text, const char* caption = creationTitle) {
    // In full screen this brings back the desktop mode and the cursor, so the message box is not
    // shown in the changed mode.
    closeDisplay();
    warn(text, caption);
    return false;
}

}  // namespace

bool openDisplay(const char* title, int32_t width, int32_t height, int32_t bits, bool wantFullscreen) {
    displayState.fullscreen = wantFullscreen;

    if (!display::registerWindowClass(windowClassName)) {
        warn("No se pudo registrar la clase de la ventana.");
        return false;
    }

    display::WindowStyle style = display::WindowStyle::Windowed;
    if (displayState.fullscreen) {
        if (display::changeDisplayMode(width, height, bits)) {
            style = display::WindowStyle::Popup;
            display::showCursor(false);
        } else if (dlg::showMessageBox("Pantalla completa no soportada\nEjecutar en ventana?", creationTitle,
                                       dlg::Icon::Warning, dlg::Buttons::YesNo) == dlg::Answer::Yes) {
            // The mode change failed, so the mode and cursor are untouched; with the flag cleared,
            // closeDisplay will not try to restore them.
            displayState.fullscreen = false;
        } else {
            dlg::showMessageBox("El programa se cerrara.", "ERROR", dlg::Icon::Error, dlg::Buttons::Ok);
            return false;
        }
    }

    display::PixelFormat format;
    // Only the low eight bits are kept: 32 stays 32, while 256 would become 0. The mode change
    // above gets the unmasked value.
    format.colourBits = bits & 0xFF;
    format.depthBits = 16;
    format.doubleBuffer = true;

    if (!display::createWindow(title, width, height, style, format))
        return failOpening("Error al crear la ventana", "ERROR");
    displayState.windowHandle = true;

    if (!display::acquireDeviceContext()) return failOpening("Error al crear el dc");
    displayState.deviceContext = true;

    int chosen = display::choosePixelFormat(format);
    if (chosen == 0) return failOpening("No se pudo encontrar el pf.");
    if (!display::setPixelFormat(chosen)) return failOpening("No se pudo configurar el pf.");

    if (!display::createRenderingContext()) return failOpening("Error al crear el rc");
    // Set before makeCurrent, so that a context that cannot be made current is still deleted by
    // failOpening.
    displayState.renderingContext = true;
    if (!display::makeCurrent(true)) return failOpening("Error al crear el rc");
    display::setSwapInterval(1);

    display::showWindow();
    // Size messages that came before the context existed were skipped by windowProcedure, so this
    // context gets its projection here.
    setProjection(width, height);

    if (!initialiseScene(ViewSize{settings.viewWidth, settings.viewHeight})) return failOpening("Error al inicializar");
    return true;
}

void closeDisplay() {
    if (displayState.fullscreen) {
        display::restoreDisplayMode();
        display::showCursor(true);
    }
    // Release runs in reverse order of opening: context, drawable, window, class. Clearing each
    // flag makes a second call skip what is already gone.
    if (displayState.renderingContext) {
        if (!display::makeCurrent(false)) inform("No se pudo liberar el rc y dc.");
        if (!display::deleteRenderingContext()) inform("No se pudo liberar el rc.");
        displayState.renderingContext = false;
    }
    if (displayState.deviceContext) {
        if (!display::releaseDeviceContext()) inform("No se pudo liberar el rc.");
        displayState.deviceContext = false;
    }
    if (displayState.windowHandle) {
        if (!display::destroyWindow()) inform("No se pudo liberar el hWnd.");
        displayState.windowHandle = false;
    }
    if (!display::unregisterWindowClass(windowClassName)) inform("No se pudo desregistrar la clase.");
}

void setProjection(int32_t width, int32_t height) {
    // A window squeezed to zero height would divide by zero below; 640 x 480 gives a ratio of
    // about 1.33.
    if (height == 0) height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, double(width) / double(height), 4.0, 4000.0);
    // Leaves the modelview matrix selected, so later transforms do not land in the projection.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

intptr_t windowProcedure(const Message& message) {
    switch (message.type) {
    case MessageType::Size:
        // May arrive while no context is current (during creation); GL ignores it then.
        if (displayState.renderingContext) setProjection(message.width, message.height);
        return 0;
    case MessageType::Activate:
        displayState.windowActive = !message.minimised;
        return 0;
    case MessageType::Close:
        // The window stays open here; displayLoopPass meets the quit message and ends the loop.
        display::postQuitMessage(0);
        return 0;
    case MessageType::KeyDown:
        // The mask keeps the index inside the 256 entries: code 0x170 would land on 0x70.
        displayState.keyDown[message.key & 0xFF] = 1;
        displayState.keyPressed[message.key & 0xFF] = 1;
        return 0;
    case MessageType::KeyUp:
        displayState.keyDown[message.key & 0xFF] = 0;
        return 0;
    case MessageType::SysCommand:
        if (message.command == SystemCommand::ScreenSave || message.command == SystemCommand::MonitorPower)
            return 0;
        return display::defaultWindowProcedure(message);
    default:
        return display::defaultWindowProcedure(message);
    }
}

namespace {

// Down now, or pressed since the loop last looked: every waiting message is handled
// before the keys are looked at, so a press and its release can both be among them.
bool keyCounts(uint32_t key) { return displayState.keyDown[key] || displayState.keyPressed[key]; }

// What the pass does once its messages are handled: draw or end, then switch.
bool actOnKeys() {
    bool ending = false;
    if (displayState.windowActive) {
        if (keyCounts(vk::Escape)) {
            ending = true;
        } else {
            renderFrame();
            display::present();
            displayState.framesPresented += 1;
        }
    }
    if (keyCounts(vk::F1)) {
        // Without this a key still marked down would switch the mode again on the next pass, with
        // no new key message.
        displayState.keyDown[vk::F1] = 0;
        displayState.keyPressed[vk::F1] = 0;
        closeDisplay();
        // Flipped only after closeDisplay, which needs the old value to know whether to restore
        // the mode.
        displayState.fullscreen = !displayState.fullscreen;
        if (!openDisplay(creationTitle, settings.windowWidth, settings.windowHeight, settings.colourBits, displayState.fullscreen)) return false;
    }
    return !ending;
}

}  // namespace

bool displayLoopPass() {
    // An ending signal ends the loop as the quit message does.
    if (platform::endingRequested()) return false;
    Message message;
    while (display::peekMessage(message)) {
        if (message.type == MessageType::Quit) return false;
        display::dispatchMessage(message, windowProcedure);
    }
    // The result is held so that the presses are cleared whether or not the loop goes on.
    const bool goOn = actOnKeys();
    // The presses of this pass have been looked at; a key still held stays in keyDown.
    std::fill(std::begin(displayState.keyPressed), std::end(displayState.keyPressed), uint8_t(0));
    return goOn;
}

void runDisplayLoop() {
    if (!openDisplay(creationTitle, settings.windowWidth, settings.windowHeight, settings.colourBits, displayState.fullscreen)) return;
    display::runLoop(displayLoopPass);
}
