// capture/progress.h: how far the capture is, on stderr.
//
// On a terminal, one line redrawn a few times a second: a bar, frames done of expected,
// frames per second, time left. Otherwise (a log, a pipe) a plain line at every tenth.
#pragma once
#include <chrono>
#include <cstdint>

namespace capture {

class Progress {
public:
    // expected is an estimate when the show's own end decides it (approximate = true).
    Progress(uint64_t expected, bool approximate);
    void update(uint64_t done);  // after each frame; cheap when nothing is due
    void finish(uint64_t done);  // the last line, ended
    void abandon();              // ends a half-drawn line, so that a message starts on its own

private:
    void draw(uint64_t done, bool last);

    using Clock = std::chrono::steady_clock;
    uint64_t expected;
    bool approximate;
    bool terminal;
    Clock::time_point started;
    Clock::time_point lastDrawn;
    uint64_t lastTenth = 0;
    bool lineOpen = false;
};

}  // namespace capture
