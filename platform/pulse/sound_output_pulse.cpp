// The PulseAudio output: one playback stream on the default server, and a mixing thread
// of its own that keeps two seconds queued there (as paplay does), topping it up 100 ms at
// a time. Those two seconds are how long the thread, or the server's own side that asks
// for the stream's data and takes it in (which runs at an ordinary priority), may be held
// up on a busy machine before anything is missed. They cost as much latency, which nobody
// notices: each buffer is filled saying when the server will play it (saysWhenHeard), so
// the core places the music where the clock will be then, and from then on keeps it going
// without a break. The queue is the stream's own, in front of a sink asked to hold one
// buffer (early requests): with the queue still empty the first buffer is heard about
// 100 ms after it is mixed, so little of the music's opening passes before it is heard
// (the first buffer starts where the clock is by then). Asked to adjust the sink's
// latency to the queue instead, the server had the sink hold about half of it, and the
// first second or more of the music went unheard. The stream never waits to
// fill up again (no pre-buffering): should it still run dry, the server plays silence for
// as long and drops what comes too late for its time, so the music goes on where the
// clock has got to by itself. SDL's PulseAudio driver cannot be given such a queue, and
// waits to fill up again after running dry (the music then goes on where it stopped),
// which is why this output exists beside SDL's.
//
// The thread runs the connection's main loop itself, so nothing it waits on runs at a
// lower priority than it does (libpulse's simple API and threaded main loop would put
// the connection on a thread of libpulse's own), and it asks how far ahead a buffer is
// heard just before mixing it.
//
// Linux's device output (linux/sound_output_linux.cpp) tries this one first, then SDL's.
//
// A server that stops answering before the stream is set up holds the opening thread,
// which the core leaves to it; once playing, the thread only ever waits in the main loop,
// which closing wakes. A server that goes away (or ends the stream) ends the thread,
// which says so (Feed::lost): the core opens the output again, on a new connection, as
// soon as a server answers.
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/mixing_priority.h"
#include "platform/pulse/sound_output_pulse.h"

namespace platform::sound {
namespace {

constexpr uint32_t kQueueMilliseconds = 2000;  // what the server holds
constexpr uint32_t kBufferMilliseconds = 100;  // what each fill call fills
constexpr uint32_t kBytesPerFrame = 4;
constexpr auto kCloseWait = std::chrono::milliseconds(500);

// One open stream, shared by the output and its mixing thread, which may outlive a
// close that was given up on.
struct Device {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    uint32_t frames = 0;       // a buffer
    Feed feed;
    std::mutex mutex;          // the flags below
    std::condition_variable changed;
    bool running = false;
    bool stopping = false;
    bool finished = false;     // the thread has let the stream go
    bool startsAnew = true;    // mixing thread: the next buffer is the first since running

    ~Device() {
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_mainloop_free(loop);
    }
};

// Runs the main loop until `ready` says yes (1) or no (0) rather than not yet (-1).
template <typename Ready>
bool iterateUntil(pa_mainloop* loop, Ready ready) {
    for (;;) {
        const int answer = ready();
        if (answer >= 0) return answer == 1;
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
    }
}

bool connect(Device& device, uint32_t rate) {
    device.loop = pa_mainloop_new();
    if (!device.loop) return false;
    device.context = pa_context_new(pa_mainloop_get_api(device.loop), "velorin");
    if (!device.context || pa_context_connect(device.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return false;
    const bool connected = iterateUntil(device.loop, [&] {
        const pa_context_state_t state = pa_context_get_state(device.context);
        return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? -1 : 0;
    });
    if (!connected) return false;
    const pa_sample_spec spec{PA_SAMPLE_S16NE, rate, 2};
    device.stream = pa_stream_new(device.context, "music", &spec, nullptr);
    if (!device.stream) return false;
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = rate * kQueueMilliseconds / 1000 * kBytesPerFrame;
    // Playing starts at once and never stops to fill up again.
    attributes.prebuf = 0;
    attributes.minreq = device.frames * kBytesPerFrame;
    attributes.fragsize = uint32_t(-1);
    // Early requests: the sink holds about minreq (one buffer), the rest waits in the queue.
    const auto flags =
        pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_EARLY_REQUESTS);
    if (pa_stream_connect_playback(device.stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) return false;
    const bool ready = iterateUntil(device.loop, [&] {
        const pa_stream_state_t state = pa_stream_get_state(device.stream);
        return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? -1 : 0;
    });
    return ready;
}

// Asks the server how far it has played, and waits for the answer: what the stream says
// of its latency before the first buffer after a start, which places the music, is then
// the server's word and not a guess.
bool updateTiming(Device& device) {
    pa_operation* update = pa_stream_update_timing_info(device.stream, nullptr, nullptr);
    if (!update) return false;
    const bool updated = iterateUntil(device.loop, [&] {
        std::lock_guard<std::mutex> lock(device.mutex);
        if (device.stopping) return 0;
        return pa_operation_get_state(update) == PA_OPERATION_RUNNING ? -1 : 1;
    });
    pa_operation_unref(update);
    return updated;
}

// The mixing thread: mixes a buffer whenever the server has room for one, else waits in
// the main loop. Ends when stopped or when the server goes away (or ends the stream),
// which it reports to the core as the output's loss.
void keepQueued(std::shared_ptr<Device> device) {
    posix::raiseMixingThreadPriority();
    std::vector<int16_t> buffer(size_t(device->frames) * 2);
    const size_t bytes = buffer.size() * sizeof(int16_t);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(device->mutex);
            if (!device->running && !device->stopping) {
                // Stopped: what is queued is not heard, and the next buffer starts anew.
                lock.unlock();
                pa_operation* flush = pa_stream_flush(device->stream, nullptr, nullptr);
                if (flush) pa_operation_unref(flush);
                while (pa_mainloop_iterate(device->loop, 0, nullptr) > 0) {
                }
                device->startsAnew = true;
                lock.lock();
            }
            device->changed.wait(lock, [&] { return device->running || device->stopping; });
            if (device->stopping) break;
        }
        const size_t room = pa_stream_writable_size(device->stream);
        if (room == size_t(-1)) break;
        if (room >= bytes) {
            if (device->startsAnew && !updateTiming(*device)) break;
            // How long until what is written next is heard: the server's queue and its sink's.
            pa_usec_t latency = 0;
            int negative = 0;
            if (pa_stream_get_latency(device->stream, &latency, &negative) < 0 || negative) latency = 0;
            device->feed.fill(buffer.data(), device->frames, BufferTime{uint64_t(latency) * 1000, device->startsAnew});
            device->startsAnew = false;
            if (pa_stream_write(device->stream, buffer.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
            continue;
        }
        if (pa_mainloop_iterate(device->loop, 1, nullptr) < 0) break;
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(device->stream))) break;
    }
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        lost = !device->stopping;
        device->finished = true;
        device->changed.notify_all();
    }
    // Not ended by close(): the server has gone, or has ended the stream. The core opens
    // the output again, on a new connection, once a server answers.
    if (lost) device->feed.lost();
}

class PulseOutput final : public Output {
public:
    bool open(int device, uint32_t rate, const Feed& feed, OutputFormat& opened) override;
    void run(bool running) override {
        std::lock_guard<std::mutex> lock(device_->mutex);
        device_->running = running;
        device_->changed.notify_all();
        pa_mainloop_wakeup(device_->loop);
    }
    void close() override;

private:
    std::shared_ptr<Device> device_;
};

bool PulseOutput::open(int device, uint32_t rate, const Feed& feed, OutputFormat& opened) {
    if (device > 0 || rate == 0) return false;
    auto opening = std::make_shared<Device>();
    opening->frames = rate * kBufferMilliseconds / 1000;
    opening->feed = feed;
    if (!connect(*opening, rate)) return false;
    try {
        std::thread(keepQueued, opening).detach();
    } catch (const std::system_error&) {
        return false;
    }
    device_ = opening;
    opened = {};
    opened.rate = rate;
    opened.bufferFrames = opening->frames;
    opened.mixes = true;
    opened.saysWhenHeard = true;
    return true;
}

void PulseOutput::close() {
    std::unique_lock<std::mutex> lock(device_->mutex);
    device_->stopping = true;
    device_->changed.notify_all();
    pa_mainloop_wakeup(device_->loop);
    device_->changed.wait_for(lock, kCloseWait, [this] { return device_->finished; });
    lock.unlock();
    device_.reset();
}

}  // namespace

Output& pulseOutput() {
    // Never destroyed: an opening left to its thread (see sound/sound_core.cpp) may still
    // be inside it, waiting on its sound server, when the exit handlers run.
    static PulseOutput* const output = new PulseOutput;
    return *output;
}

}  // namespace platform::sound
