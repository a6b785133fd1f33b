#include "capture/frame_pipe.h"

#include "capture/interrupt.h"

#include <cerrno>
#include <unistd.h>

namespace capture {

FramePipe::FramePipe(int fileDescriptor, size_t bytes, int bufferCount)
    : fd(fileDescriptor), frameBytes(bytes), buffers(size_t(bufferCount)) {
    for (std::vector<uint8_t>& b : buffers) {
        b.resize(frameBytes);
        freeBuffers.push_back(b.data());
    }
    writer = std::thread([this] { run(); });
}

FramePipe::~FramePipe() { finish(); }

uint8_t* FramePipe::acquire() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return !freeBuffers.empty(); });
    uint8_t* b = freeBuffers.front();
    freeBuffers.pop_front();
    return b;
}

void FramePipe::submit(uint8_t* frame) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        queued.push_back(frame);
    }
    changed.notify_all();
}

bool FramePipe::finish() {
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return queued.empty() && !writing; });
        closing = true;
    }
    changed.notify_all();
    if (writer.joinable()) writer.join();
    std::lock_guard<std::mutex> lock(mutex);
    return error == 0;
}

bool FramePipe::failed() {
    std::lock_guard<std::mutex> lock(mutex);
    return error != 0;
}

void FramePipe::run() {
    for (;;) {
        uint8_t* frame = nullptr;
        bool skip = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return closing || !queued.empty(); });
            if (queued.empty()) return;
            frame = queued.front();
            queued.pop_front();
            writing = true;
            skip = error != 0;
        }
        int failure = 0;
        size_t done = 0;
        while (!skip && done < frameBytes) {
            const ssize_t n = ::write(fd, frame + done, frameBytes - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                if (interruptSignal()) failure = EINTR;
            } else {
                failure = n < 0 ? errno : EIO;
            }
            if (failure) break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (failure && error == 0) error = failure;
            freeBuffers.push_back(frame);
            writing = false;
        }
        changed.notify_all();
    }
}

}  // namespace capture
