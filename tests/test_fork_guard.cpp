// The guard between a message box that forks and the sound device's opening on a thread
// of its own (platform/posix/fork_guard.h). Each case waits on the guard's own count of
// waiting threads, never on time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/posix/fork_guard.h"

namespace {

using platform::posix::ForkHold;
using platform::posix::LoaderWork;

// Waits (a minute at most, for a faulty guard) until `condition` holds.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(ForkGuard, NoOpeningStartsWhileABoxIsUp) {
    auto hold = std::make_unique<ForkHold>();
    std::atomic<bool> started{false};
    std::thread opening([&] {
        LoaderWork work;
        started = true;
    });
    ASSERT_TRUE(eventually([] { return platform::posix::workWaitingForHolds() == 1; }));
    EXPECT_FALSE(started.load()) << "an opening started under the hold";
    hold.reset();
    opening.join();
    EXPECT_TRUE(started.load());
}

TEST(ForkGuard, ABoxWaitsForTheOpeningUnderWayAndAClosingNeverWaitsForABox) {
    auto opening = std::make_unique<LoaderWork>();
    std::atomic<bool> held{false};
    std::thread box([&] {
        ForkHold hold;
        held = true;
    });
    ASSERT_TRUE(eventually([] { return platform::posix::holdsWaitingForWork() == 1; }));
    EXPECT_FALSE(held.load()) << "the box forked while the opening loaded libraries";

    // The show's ending closes the device whatever box is up.
    std::atomic<bool> closed{false};
    std::thread closing([&] {
        LoaderWork work(false);
        closed = true;
    });
    EXPECT_TRUE(eventually([&] { return closed.load(); })) << "a closing waited for the box";
    closing.join();

    opening.reset();
    box.join();
    EXPECT_TRUE(held.load());
}

TEST(ForkGuard, ABoxGoesAheadAfterItsLongestWait) {
    // An opening that never ends (a sound server that does not answer) holds a box up
    // for the hold's longest wait only: here none at all.
    LoaderWork stuck;
    std::atomic<bool> held{false};
    std::thread box([&] {
        ForkHold hold(std::chrono::milliseconds(0));
        held = true;
    });
    EXPECT_TRUE(eventually([&] { return held.load(); }));
    box.join();
}

}  // namespace
