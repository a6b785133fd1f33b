#include "capture/machine.h"

#include "capture/segments.h"

#include <algorithm>
#include <fstream>
#include <sched.h>
#include <string>

namespace capture {

Machine thisMachine() {
    Machine m;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) m.cores = uint32_t(std::max(1, CPU_COUNT(&set)));
    std::ifstream info("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    while (info >> key >> kib >> unit)
        if (key == "MemAvailable:") {
            m.availableBytes = kib * 1024;
            break;
        }
    return m;
}

uint64_t jobMemory(const Options& o) {
    const uint64_t picture = uint64_t(o.picture.width) * uint64_t(o.picture.height);
    const uint64_t video = uint64_t(o.video.width) * uint64_t(o.video.height);
    // The show, its textures and Mesa's driver; the frames in flight and GL's buffers;
    // the encoder's frames. Measured with four threads a job: 150 MB and 265 MB for the
    // show and its ffmpeg at 1080p, 230 MB and 810 MB at 4K.
    return (250ull << 20) + picture * 24 + video * 80;
}

uint32_t defaultJobs(const Options& o, const Machine& machine) {
    if (!o.frameTimes.empty()) return 1;
    const FrameSpan span = requestedSpan(o);
    const double framesPerSecond = double(o.rate.num) / double(o.rate.den);
    const uint64_t shortest = std::max<uint64_t>(1, uint64_t(minimumSegmentSeconds * framesPerSecond));
    uint64_t jobs = std::max<uint64_t>(1, machine.cores / coresPerJob);
    jobs = std::min<uint64_t>(jobs, std::max<uint64_t>(1, span.frames() / shortest));
    if (machine.availableBytes > 0)
        jobs = std::min<uint64_t>(jobs, std::max<uint64_t>(1, machine.availableBytes / 4 * 3 / jobMemory(o)));
    return uint32_t(std::min<uint64_t>(jobs, mostJobs));
}

uint32_t threadsPerJob(uint32_t jobs, const Machine& machine) {
    return std::max<uint32_t>(1, (machine.cores + jobs - 1) / std::max<uint32_t>(1, jobs));
}

}  // namespace capture
