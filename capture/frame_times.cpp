/*
 * Appends one text line per frame through stdio and times a reference drawing, whose milliseconds
 * the caller hands to add. Failed writes go unnoticed line by line and surface in close, from the
 * stream's error flag.
 */
#include "capture/frame_times.h"

#include "effects/screen_space.h"

#include "platform/gl.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace capture {

// Finds the file still open when a capture ended before close; a write error is then not reported.
FrameTimes::~FrameTimes() {
    if (file) std::fclose(file);
}

bool FrameTimes::open(const std::string& where, const std::string& about, std::string& error) {
    path = where;
    file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot write the frame times to " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(file, "# velorin-capture frame times: %s\n# frame seconds render_ms read_ms written floor_ms\n",
                 about.c_str());
    return true;
}

void FrameTimes::add(uint64_t frame, double seconds, double renderMs, double readMs, bool written, double floorMs) {
    if (!file) return;
    std::fprintf(file, "%llu %.6f %.3f %.3f %d ", (unsigned long long)frame, seconds, renderMs, readMs,
                 written ? 1 : 0);
    if (floorMs < 0) std::fputs("-\n", file);
    else std::fprintf(file, "%.3f\n", floorMs);
}

void drawFloor(ViewSize view, bool secondClear) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (secondClear) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int32_t slot : {1, 5, 4}) drawFeedbackLayer(slot, view);
}

double timeFloor(int32_t width, int32_t height, bool secondClear) {
    // Drains work already queued, which would otherwise count towards the floor.
    glFinish();
    const auto began = std::chrono::steady_clock::now();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    drawFloor(ViewSize{width, height}, secondClear);
    glFinish();
    const auto finished = std::chrono::steady_clock::now();
    // glPopMatrix acts on the current mode's stack, so select the model-view again whatever the
    // drawing left; glPopAttrib then restores the caller's mode.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    return std::chrono::duration<double, std::milli>(finished - began).count();
}

bool FrameTimes::close(std::string& error) {
    if (!file) return true;
    // Read before fclose, which ends the stream and can itself fail flushing the last lines.
    const bool failed = std::ferror(file) != 0;
    const bool closed = std::fclose(file) == 0;
    // Cleared even on failure, so the destructor cannot close it twice.
    file = nullptr;
    if (failed || !closed) {
        error = "cannot write the frame times to " + path + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace capture
