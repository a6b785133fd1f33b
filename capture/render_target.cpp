/*
 * Sets up a GL context through the platform display layer and copies its pixels back to memory.
 * Opening runs in stages, and each stage that succeeds sets a flag; closing reads those flags to
 * undo just what was done. Reading and finishing act on whichever context is current, so they
 * belong between a successful open and close.
 */
#include "capture/render_target.h"

#include "app/display_window.h"
#include "platform/display.h"

#include "platform/gl.h"
#include <cstdlib>

namespace capture {

namespace display = platform::display;

RenderTarget::~RenderTarget() { close(); }

// A variable set to an empty string counts as unset; a name found here may still fail to open.
bool displayNamed() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// A failure returns at once without undoing the earlier stages: their flags stay set until close()
// or the destructor releases them.
bool RenderTarget::open(int w, int h, bool offscreen, std::string& error) {
    width = w;
    height = h;
    if (offscreen) display::useOffscreenDriver();
    if (!display::registerWindowClass(windowClassName)) {
        error = offscreen ? "the offscreen display driver does not start (are libegl1 and libegl-mesa0 installed?)"
                          : "no display to render on (DISPLAY is set but cannot be opened; try --offscreen)";
        return false;
    }
    registered = true;
    const display::PixelFormat format;  // 32 bits, 16-bit depth, double-buffered, as the show asks
    if (!display::createWindow("velorin capture", w, h, display::WindowStyle::Windowed, format)) {
        error = "cannot create a " + std::to_string(w) + "x" + std::to_string(h) + " GL surface";
        return false;
    }
    window = true;
    deviceContext = display::acquireDeviceContext();
    if (!deviceContext || !display::setPixelFormat(display::choosePixelFormat(format))) {
        error = "the display offers no suitable pixel format";
        return false;
    }
    if (!display::createRenderingContext()) {
        error = "cannot create an OpenGL context";
        return false;
    }
    context = true;
    if (!display::makeCurrent(true)) {
        error = "cannot make the OpenGL context current";
        return false;
    }
    display::setSwapInterval(0);
    // The first viewport is the drawable's own size: a surface cut down to the screen
    // (or refused) would show here, not as black edges in the video.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] != w || viewport[3] != h) {
        error = "the GL surface is " + std::to_string(viewport[2]) + "x" + std::to_string(viewport[3]) + ", not " +
                std::to_string(w) + "x" + std::to_string(h);
        return false;
    }
    return true;
}

// Releases in reverse order of open, the context being made non-current before it is deleted.
void RenderTarget::close() {
    if (context) {
        display::makeCurrent(false);
        display::deleteRenderingContext();
    }
    if (deviceContext) display::releaseDeviceContext();
    if (window) display::destroyWindow();
    if (registered) display::unregisterWindowClass(windowClassName);
    // With the flags cleared, a second call, such as the destructor's after an explicit close,
    // does nothing.
    registered = window = deviceContext = context = false;
}

void RenderTarget::read(uint8_t* rgb) const {
    // GL's default alignment of 4 would pad rows: at width 1366 a row is 4098 bytes but would take
    // 4100, overrunning a buffer of 3 x width x height.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

void RenderTarget::finish() const { glFinish(); }

}  // namespace capture
