// capture/interrupt.h: SIGINT, SIGTERM and SIGHUP end a capture between two frames, so
// that it can remove its temporary files and stop its ffmpeg first.
#pragma once

namespace capture {

// Records those signals instead of dying of them, and ignores SIGPIPE: an ffmpeg that
// quits shows as a failed write, which is reported.
void installInterruptHandlers();
int interruptSignal();  // the first such signal received, 0 while none

}  // namespace capture
