// capture/machine.h: how many segments a capture renders side by side by default.
//
// As many as the cores and the memory hold, and no more than the stretch asked for is
// worth splitting:
//   - cores: one job for every coresPerJob of the cores this process may run on (its
//     CPU affinity, so taskset counts): each job's renderer and encoder spread over
//     threads of their own, and two cores a job keep them busy without crowding;
//   - memory: MemAvailable, of which no more than three quarters go to the jobs, each
//     taken at what one job needs for the video and picture sizes (jobMemory);
//   - length: a segment of at least minimumSegmentSeconds of the show, since every job
//     pays its own start (the show and its GL context, the encoder's first frames);
//   - --frame-times: one job, as the file times one process's frames.
#pragma once
#include "capture/options.h"

#include <cstdint>

namespace capture {

inline constexpr uint32_t coresPerJob = 2;
inline constexpr double minimumSegmentSeconds = 4.0;

struct Machine {
    uint32_t cores = 1;
    uint64_t availableBytes = 0;  // 0: not known, not a limit
};

Machine thisMachine();
// What one job takes at most, in bytes: the show and its GL context, the frames in
// flight and the encoder's own.
uint64_t jobMemory(const Options& options);
uint32_t defaultJobs(const Options& options, const Machine& machine);
// Each job's share of the cores, for its renderer's and encoder's threads.
uint32_t threadsPerJob(uint32_t jobs, const Machine& machine);

}  // namespace capture
