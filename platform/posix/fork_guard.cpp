#include "platform/posix/fork_guard.h"

#include <condition_variable>
#include <mutex>

namespace platform::posix {
namespace {

struct Guard {
    std::mutex mutex;
    std::condition_variable changed;
    int working = 0;       // LoaderWork alive
    int holds = 0;         // ForkHolds alive
    int workWaiting = 0;
    int holdsWaiting = 0;
};

// Never destroyed: a device's opening left to its thread may still be in a LoaderWork
// while the exit handlers run.
Guard& guard() {
    static Guard* const state = new Guard;
    return *state;
}

}  // namespace

LoaderWork::LoaderWork(bool waitsForHolds) {
    Guard& g = guard();
    std::unique_lock<std::mutex> lock(g.mutex);
    if (waitsForHolds && g.holds > 0) {
        ++g.workWaiting;
        g.changed.notify_all();
        g.changed.wait(lock, [&] { return g.holds == 0; });
        --g.workWaiting;
    }
    ++g.working;
}

LoaderWork::~LoaderWork() {
    Guard& g = guard();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        --g.working;
    }
    g.changed.notify_all();
}

ForkHold::ForkHold(std::chrono::milliseconds longestWait) {
    Guard& g = guard();
    std::unique_lock<std::mutex> lock(g.mutex);
    ++g.holds;  // first: no work that waits for holds starts from now on
    if (g.working > 0) {
        ++g.holdsWaiting;
        g.changed.notify_all();
        g.changed.wait_for(lock, longestWait, [&] { return g.working == 0; });
        --g.holdsWaiting;
    }
}

ForkHold::~ForkHold() {
    Guard& g = guard();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        --g.holds;
    }
    g.changed.notify_all();
}

int workWaitingForHolds() {
    std::lock_guard<std::mutex> lock(guard().mutex);
    return guard().workWaiting;
}

int holdsWaitingForWork() {
    std::lock_guard<std::mutex> lock(guard().mutex);
    return guard().holdsWaiting;
}

}  // namespace platform::posix
