#include "capture/frame_pipe.h"

#include "capture/interrupt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <initializer_list>
#include <pthread.h>
#include <unistd.h>

namespace capture {
namespace {

// How often a wait for ffmpeg looks whether an interrupt came: the signal wakes no
// condition variable, and the thread that took it may be another one.
constexpr std::chrono::milliseconds interruptCheck{20};
constexpr size_t writePiece = 256 * 1024;

}  // namespace

std::chrono::nanoseconds FramePipe::now() const {
    if (timing.now) return timing.now();
    return std::chrono::steady_clock::now().time_since_epoch();
}

FramePipe::FramePipe(int fileDescriptor, size_t bytes, int bufferCount, PipeTiming pipeTiming)
    : fd(fileDescriptor), frameBytes(bytes), timing(pipeTiming), lastProgress(now()), buffers(size_t(bufferCount)) {
    for (std::vector<uint8_t>& b : buffers) {
        b.resize(frameBytes);
        freeBuffers.push_back(b.data());
    }
    // The writer takes no interrupt: it comes to the main thread, whose blocking calls it
    // cuts short. The writer's own write ends when ffmpeg is stopped.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, s);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    writer = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

FramePipe::~FramePipe() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    changed.notify_all();
    if (writer.joinable()) writer.join();
}

template <typename Ready>
bool FramePipe::waitUnlessInterrupted(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
        if (interruptSignal() || gaveUp) return false;
        // Only while a write is under way: a pipe with nothing to write waits for no one.
        if (writing && now() - lastProgress >= timing.stallLimit) {
            gaveUp = true;
            return false;
        }
        changed.wait_for(lock, interruptCheck);
    }
    return true;
}

uint8_t* FramePipe::acquire() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!waitUnlessInterrupted(lock, [this] { return !freeBuffers.empty(); })) return nullptr;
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
        if (!waitUnlessInterrupted(lock, [this] { return queued.empty() && !writing; })) return false;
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

bool FramePipe::stalled() {
    std::lock_guard<std::mutex> lock(mutex);
    return gaveUp;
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
            lastProgress = now();  // the wait for ffmpeg starts with this frame
            writing = true;
            // Closed with frames still queued: only after an interrupt or a failure, and
            // nobody wants them.
            skip = error != 0 || closing;
        }
        int failure = 0;
        size_t done = 0;
        while (!skip && done < frameBytes) {
            // In pieces, so that ffmpeg's progress shows within a frame: a whole frame in one
            // write returns only once all of it has gone.
            const ssize_t n = ::write(fd, frame + done, std::min(frameBytes - done, writePiece));
            if (n > 0) {
                done += size_t(n);
                std::lock_guard<std::mutex> lock(mutex);
                lastProgress = now();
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
