// capture/recording.h: one capture in this process: the whole request, or one segment of
// it into a part.
//
// Every frame is drawn, however long it takes: frame i at exactly i * D / N seconds of
// the show, from a scene initialised at 0 with the music started at 0, so the pictures
// land on the sound that drives them just as they do on screen. The show ends the video
// itself, through its own closing (endProcess(0)), as it ends on screen.
#pragma once
#include "capture/options.h"

namespace capture {

// How a worker of --jobs reports to the process that started it.
struct WorkerLink {
    int reportFd = -1;       // frames written so far, a decimal line each time; -1: none, a progress line instead
    int encoderThreads = 0;  // the encoder's threads; 0: its own choice
};

// The exit status: 0 done, 1 failed (a line on stderr says why), 128 + signal when
// interrupted. Whichever way it ends, every thread it started has ended when it returns.
int record(const Options& options, const WorkerLink& link = {});

// The exit status the process will end with once decided (the display going away after
// that, as the window is closed, changes nothing); main sets it.
void decideStatus(int status);

}  // namespace capture
