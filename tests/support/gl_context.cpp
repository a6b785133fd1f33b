/*
 * Opens a plain window for drawing tests, puts GL into a fixed starting state and reads the back
 * buffer as tightly packed RGB bytes. The constructor also copies the window's size into the
 * shared settings. The other methods issue GL calls, so they need a constructor that succeeded,
 * which ok() reports. Writing a picture goes through the same read-back as the tests' own
 * comparisons.
 */
#include "support/gl_context.h"

#include "app/settings.h"
#include "platform/display.h"
#include "support/temp_folder.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

using namespace platform::display;

TestGlContext* SharedGlSuite::gl = nullptr;

TestGlContext::TestGlContext(int width, int height) : w(width), h(height) {
    if (!openPlainWindow("velorin test", width, height)) return;
    settings.viewWidth = width;
    settings.viewHeight = height;
    settings.windowWidth = width;
    settings.windowHeight = height;
    glViewport(0, 0, width, height);
    // Reading and drawing both use the back buffer, so pixels can be checked without a buffer
    // swap.
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_BACK);
    ready = true;
}

TestGlContext::~TestGlContext() { closePlainWindow(); }

void TestGlContext::resetToShowState() const {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, double(w) / double(h), 4.0, 4000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Set even though blending is off, so code that merely enables GL_BLEND adds its colour.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

Rgb TestGlContext::pixel(int x, int y) const {
    uint8_t p[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return Rgb{p[0], p[1], p[2]};
}

std::vector<uint8_t> TestGlContext::readBack() const {
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 3);
    // The default alignment of 4 would pad a 321-pixel row from 963 to 964 bytes and overrun the
    // vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void TestGlContext::writePpm(const std::string& name) const {
    std::vector<uint8_t> pixels = readBack();
    const std::string path = testTempFolder() + std::filesystem::path(name).filename().string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot write " << path;
        return;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    // PPM starts at the top row and GL at the bottom, so rows go out in reverse.
    for (int y = h - 1; y >= 0; --y) std::fwrite(&pixels[size_t(y) * size_t(w) * 3], 1, size_t(w) * 3, f);
    std::fclose(f);
}
