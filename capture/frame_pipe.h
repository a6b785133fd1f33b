// capture/frame_pipe.h: frames handed to ffmpeg's stdin by a thread of their own, so the
// next frame renders while ffmpeg takes the last one.
//
// An ffmpeg that takes nothing for a long while (stopped, or hung) is given up on: the
// waits for it end, and stalled() says so, once no byte has gone through for the
// stall limit. The clock it is measured on can be set, so that tests need not wait.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace capture {

struct PipeTiming {
    std::chrono::nanoseconds stallLimit = std::chrono::seconds(60);
    std::chrono::nanoseconds (*now)() = nullptr;  // null: the steady clock
};

class FramePipe {
public:
    FramePipe(int fd, size_t frameBytes, int bufferCount = 3, PipeTiming timing = {});
    // Drops what is still queued and waits for the writer: a write in progress must end
    // first, so ffmpeg must have finished or been killed by then.
    ~FramePipe();
    FramePipe(const FramePipe&) = delete;
    FramePipe& operator=(const FramePipe&) = delete;

    // A free buffer of frameBytes, waiting for one if need be; null once an interrupt came
    // or ffmpeg has stalled (it may never take another frame).
    uint8_t* acquire();
    void submit(uint8_t* frame); // queued; written in the order submitted
    // Waits until everything submitted is written. False when any write failed (ffmpeg
    // quit, or an interrupt): the frames from then on were dropped. False at once, the
    // frames not all written, when an interrupt comes or ffmpeg stalls while it waits.
    bool finish();
    bool failed();
    bool stalled();  // no byte went to ffmpeg for the stall limit while frames waited

private:
    void run();
    template <typename Ready>
    bool waitUnlessInterrupted(std::unique_lock<std::mutex>& lock, Ready ready);

    std::chrono::nanoseconds now() const;

    int fd;
    size_t frameBytes;
    PipeTiming timing;
    std::chrono::nanoseconds lastProgress;  // when ffmpeg last took a byte, or the pipe began
    bool gaveUp = false;
    std::vector<std::vector<uint8_t>> buffers;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<uint8_t*> freeBuffers;
    std::deque<uint8_t*> queued;
    bool closing = false;
    bool writing = false;
    int error = 0;
    std::thread writer;
};

}  // namespace capture
