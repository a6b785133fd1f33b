// The frame pipe to ffmpeg against a reader that stops taking frames, on a clock the test
// moves: it gives up once nothing has gone through for the stall limit, and not while
// the reader still takes something now and then.
#include "capture/frame_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace capture;
using namespace std::chrono_literals;

namespace {

std::atomic<int64_t> fakeNow{0};
std::chrono::nanoseconds testClock() { return std::chrono::nanoseconds(fakeNow.load()); }

// Polls until `done` holds, or a minute of real time has gone by (then the test fails
// rather than hangs).
template <typename Condition>
bool eventually(Condition done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        EXPECT_EQ(pipe(fds), 0);
    }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    size_t waiting() {
        int n = 0;
        return ioctl(fds[0], FIONREAD, &n) == 0 ? size_t(n) : 0;
    }
    // Takes this many bytes, as a slow reader would.
    size_t take(size_t bytes) {
        static char buffer[65536];
        size_t n = 0;
        while (n < bytes) {
            const ssize_t got = read(fds[0], buffer, std::min(sizeof buffer, bytes - n));
            if (got <= 0) break;
            n += size_t(got);
        }
        return n;
    }
};

TEST(CapturePipe, AnEncoderThatTakesNothingForTheStallLimitIsGivenUpOn) {
    signal(SIGPIPE, SIG_IGN);  // as the capture does: a write to a closed pipe fails instead
    fakeNow = 0;
    Pipe p;
    constexpr size_t frameBytes = 4 << 20;  // more than any pipe holds
    FramePipe pipe(p.fds[1], frameBytes, 2, PipeTiming{60s, testClock});
    // Two frames in flight: the writer blocked on the first, the second waiting.
    for (int i = 0; i < 2; ++i) {
        uint8_t* frame = pipe.acquire();
        ASSERT_NE(frame, nullptr);
        pipe.submit(frame);
    }
    std::atomic<uint8_t*> third{nullptr};
    std::atomic<bool> returned{false};
    std::thread waiting([&] {
        third = pipe.acquire();
        returned = true;
    });
    // However the test ends, the wait ends and the writer's write fails (as when the
    // capture kills its ffmpeg).
    struct Ending {
        std::thread& waiting;
        Pipe& p;
        ~Ending() {
            fakeNow += std::chrono::nanoseconds(3600s).count();
            if (waiting.joinable()) waiting.join();
            close(p.fds[0]);
            p.fds[0] = -1;
        }
    } ending{waiting, p};
    // The reader takes a little now and then, just within the limit each time: no stall,
    // however long the whole takes. (The wait looks at the clock every 20 ms; the pause
    // gives a wrong give-up the time to show.)
    for (int round = 0; round < 3; ++round) {
        fakeNow += std::chrono::nanoseconds(59s).count();
        std::this_thread::sleep_for(60ms);
        EXPECT_FALSE(returned) << "round " << round;
        ASSERT_EQ(p.take(1 << 20), size_t(1 << 20));
        // Writing again: the writes that took those bytes have returned.
        ASSERT_TRUE(eventually([&] { return p.waiting() > 0; }));
    }
    EXPECT_FALSE(returned);
    EXPECT_FALSE(pipe.stalled());
    // Then nothing for a minute.
    fakeNow += std::chrono::nanoseconds(60s).count();
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    waiting.join();
    EXPECT_EQ(third.load(), nullptr);
    EXPECT_TRUE(pipe.stalled());
    EXPECT_FALSE(pipe.finish()) << "the frames were not all written";
}

}  // namespace
