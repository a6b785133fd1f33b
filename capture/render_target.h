// capture/render_target.h: a GL context the show renders into without ever showing a
// window, and the read-back of each frame.
//
// Under X11 it is a window that is never mapped, of the picture's size whatever the
// screen's; with the offscreen driver (no window system) an EGL pbuffer. Either way the
// frame is read from the buffer it was drawn into, before anything is presented.
#pragma once
#include <cstdint>
#include <string>

namespace capture {

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // False with a message when no context of that size can be had.
    bool open(int width, int height, bool offscreen, std::string& error);
    void close();
    // width x height RGB rows, bottom row first, as GL numbers them.
    void read(uint8_t* rgb) const;
    void finish() const;  // returns once GL has carried out every call made so far

private:
    int width = 0;
    int height = 0;
    bool registered = false, window = false, deviceContext = false, context = false;
};

// Whether a window system is named in the environment at all.
bool displayNamed();

}  // namespace capture
