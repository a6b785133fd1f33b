// capture/frame_times.h: the time each frame took to render, written to a text file
// (velorin-capture --frame-times FILE), for plotting where the time goes across the show.
//
// One line per frame rendered, in order:
//   frame  seconds  render_ms  read_ms  written  floor_ms
// frame is the frame's index in the show and seconds its time in the show; render_ms is
// the wall-clock time from the start of the frame until GL has finished drawing it;
// read_ms the time taken to read it back (0 for frames before --start, which are not
// read); written is 1 for a frame that goes into the video, 0 for one before --start,
// which is drawn only as far as later frames need (script/scene.h). floor_ms is "-" but
// about once a second of the show, where it is the time the floor took, drawn and timed
// just before that frame: what no frame of the main sequence can avoid (the clear, the
// capture pass's second clear every other time, three textured additive layers over
// the whole view), under the same conditions as the frames (the encoder running beside
// them). Lines starting with '#' are comments.
#pragma once
#include "effects/screen_space.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace capture {

class FrameTimes {
public:
    FrameTimes() = default;
    ~FrameTimes();
    FrameTimes(const FrameTimes&) = delete;
    FrameTimes& operator=(const FrameTimes&) = delete;

    // Before anything is rendered. False with a message when the file cannot be made.
    bool open(const std::string& path, const std::string& about, std::string& error);
    bool on() const { return file != nullptr; }
    // floorMs < 0: not measured for this frame.
    void add(uint64_t frame, double seconds, double renderMs, double readMs, bool written, double floorMs);
    bool close(std::string& error);  // false with a message when the file could not be written whole

private:
    std::FILE* file = nullptr;
    std::string path;
};

// The floor, drawn into the back buffer of the current context: the clear, the capture
// pass's second clear when secondClear, and the three textured additive layers over the
// whole view (the feedback layer's quad with the show's own textures, slots 1, 5 and 4).
// Expects texturing on and the model-view at identity. bench_frame times it too.
void drawFloor(ViewSize view, bool secondClear);

// Draws the floor into the back buffer of the current context, in a view of that size,
// and returns how long it took until GL had finished, in milliseconds. Every GL state it
// changes is restored; the back buffer is left holding it, so it goes just before a
// frame that starts with a whole clear (not a frame drawn only in the capture square,
// nor the first whole one after them, while the scissor is still set). secondClear adds
// the capture pass's clear.
double timeFloor(int32_t width, int32_t height, bool secondClear);

}  // namespace capture
