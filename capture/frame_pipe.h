// capture/frame_pipe.h: frames handed to ffmpeg's stdin by a thread of their own, so the
// next frame renders while ffmpeg takes the last one.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace capture {

class FramePipe {
public:
    FramePipe(int fd, size_t frameBytes, int bufferCount = 3);
    ~FramePipe();  // finishes
    FramePipe(const FramePipe&) = delete;
    FramePipe& operator=(const FramePipe&) = delete;

    uint8_t* acquire();          // a free buffer of frameBytes, waiting for one if need be
    void submit(uint8_t* frame); // queued; written in the order submitted
    // Waits until everything submitted is written. False when any write failed (ffmpeg
    // quit, or an interrupt): the frames from then on were dropped.
    bool finish();
    bool failed();

private:
    void run();

    int fd;
    size_t frameBytes;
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
