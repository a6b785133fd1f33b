/*
 * Shows on stderr how far the frames have got, and turns a failed or interrupted run into a
 * message and an exit status. Updates are thinned by time on a terminal and by tenths elsewhere,
 * and both kinds go through one drawing routine. A terminal line still without its newline is
 * remembered, so that the failure functions can end it before they print.
 */
#include "capture/progress.h"

#include "capture/interrupt.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace capture {

// An expected count of 0 becomes 1, because update divides by it.
Progress::Progress(uint64_t expectedFrames, bool estimate)
    : expected(std::max<uint64_t>(expectedFrames, 1)), approximate(estimate), terminal(isatty(2) == 1),
      started(Clock::now()), lastDrawn(started) {}

void Progress::update(uint64_t done) {
    if (terminal) {
        const Clock::time_point now = Clock::now();
        if (now - lastDrawn < std::chrono::milliseconds(250)) return;
        lastDrawn = now;
        draw(done, false);
        return;
    }
    // Capped at 9 so that the full count is left to finish: with 200 expected, frame 20 gives 1
    // and prints, and frame 200 still gives 9.
    const uint64_t tenth = std::min<uint64_t>(done * 10 / expected, 9);
    if (tenth > lastTenth) {
        lastTenth = tenth;
        draw(done, false);
    }
}

void Progress::finish(uint64_t done) { draw(done, true); }

void Progress::abandon() {
    if (lineOpen) std::fputc('\n', stderr);
    lineOpen = false;
}

void Progress::draw(uint64_t done, bool last) {
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double fps = seconds > 0 ? double(done) / seconds : 0.0;
    // The show may run a little past its estimated end; never show more than 100 %.
    const uint64_t shownExpected = std::max(expected, done);
    const uint64_t left = last ? 0 : shownExpected - std::min(done, shownExpected);
    const int secondsLeft = fps > 0 ? int(double(left) / fps + 0.5) : 0;
    char timing[64];
    std::snprintf(timing, sizeof timing, "%5.1f fps  %d:%02d %s", fps, (last ? int(seconds + 0.5) : secondsLeft) / 60,
                  (last ? int(seconds + 0.5) : secondsLeft) % 60, last ? "taken" : "left");
    const char* about = approximate && !last ? "~" : "";
    if (terminal) {
        constexpr int width = 30;
        // shownExpected is at least done, so filled stays within 0 to 30 and the subtraction below
        // cannot go negative: 50 of 200 gives 7.
        const int filled = int(double(done) / double(shownExpected) * width);
        std::string bar(size_t(filled), '#');
        bar.append(size_t(width - filled), '.');
        std::fprintf(stderr, "\r[%s] %llu/%s%llu frames  %s\033[K%s", bar.c_str(), (unsigned long long)done, about,
                     (unsigned long long)(last ? done : shownExpected), timing, last ? "\n" : "");
        lineOpen = !last;
    } else {
        std::fprintf(stderr, "velorin-capture: %llu/%s%llu frames  %s\n", (unsigned long long)done, about,
                     (unsigned long long)(last ? done : shownExpected), timing);
    }
    std::fflush(stderr);
}

int failRun(Progress* progress, const std::string& message, bool say) {
    if (interruptSignal()) return interruptedRun(progress, say);
    if (progress) progress->abandon();
    std::fprintf(stderr, "velorin-capture: %s\n", message.c_str());
    return 1;
}

int interruptedRun(Progress* progress, bool say) {
    if (progress) progress->abandon();
    const int s = interruptSignal();
    if (say) std::fprintf(stderr, "velorin-capture: interrupted by signal %d; nothing was written\n", s);
    return 128 + s;
}

}  // namespace capture
