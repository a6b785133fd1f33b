// capture/progress.h: how far the capture is, on stderr.
//
// On a terminal, one line redrawn a few times a second: a bar, frames done of expected,
// frames per second, time left. Otherwise (a log, a pipe) a plain line at every tenth.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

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

// A run that fails: the progress line (if any) ended, then "velorin-capture: message" on
// a line of its own, and status 1. A step that the interrupt cut short (a picture whose
// opening blocked, a wait for ffmpeg) fails because of it, and that is what is reported
// (as interruptedRun does, with say).
int failRun(Progress* progress, const std::string& message, bool say = true);
// A run ended by SIGINT, SIGTERM or SIGHUP: the line ended, the signal said unless say is
// false (a worker, whose parent says it once for all), and 128 + the signal.
int interruptedRun(Progress* progress, bool say = true);

}  // namespace capture
