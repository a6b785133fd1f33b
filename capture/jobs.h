// capture/jobs.h: --jobs N: the show rendered as N segments side by side, one worker
// process each, and the parts joined into the one output, with the music added once.
//
// Processes, not threads: the show's state is the process's own. Each worker is this
// program forked before anything was started, rendering segment K of N as --segment K/N
// would (with the same seed: one picked from the time of day when none was given), into
// a part in a folder beside the output; the parts are then joined as --join does. The
// frames are those of --jobs 1, bit for bit.
//
// The workers' threads share the cores: each gets its share for Mesa's rasteriser
// (LP_NUM_THREADS, unless set) and for its encoder. The progress line counts the frames
// of every worker. A worker that fails stops the others, and its message is shown; an
// interrupt reaches every worker, and nothing is left behind either way. Workers die
// with this process, even when it is killed outright.
#pragma once
#include "capture/machine.h"
#include "capture/options.h"

namespace capture {

// The exit status, as for one capture (recording.h).
int runJobs(const Options& options, uint32_t jobs, const Machine& machine);

}  // namespace capture
