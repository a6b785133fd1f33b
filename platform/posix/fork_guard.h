// Forking beside threads that run the dynamic loader.
//
// A process forked while another of its threads is inside the dynamic loader (loading or
// unloading a library) leaves the child holding the loader's lock for good: the child's
// first library call that needs it never returns. SDL's message boxes fork their process,
// and the sound device is opened (at start-up, and again after it was lost) on a thread
// of its own that loads SDL's audio drivers and libpulse's modules. So a box takes a
// ForkHold for as long as it is up, and the device's opening and closing are LoaderWork.
//
// A ForkHold waits for the loader work under way to end (two seconds at most, for a
// sound server that does not answer), and no LoaderWork that waits for holds starts
// until it is gone. A closing never waits for a hold: it comes at the show's end, which
// nothing may hold up, or after the device was lost, and a hold made meanwhile waits
// for it like any other work.
#pragma once
#include <chrono>

namespace platform::posix {

class LoaderWork {
public:
    explicit LoaderWork(bool waitsForHolds = true);
    ~LoaderWork();
    LoaderWork(const LoaderWork&) = delete;
    LoaderWork& operator=(const LoaderWork&) = delete;
};

class ForkHold {
public:
    explicit ForkHold(std::chrono::milliseconds longestWait = std::chrono::seconds(2));
    ~ForkHold();
    ForkHold(const ForkHold&) = delete;
    ForkHold& operator=(const ForkHold&) = delete;
};

// For tests: threads waiting in a LoaderWork for the holds to go, and in a ForkHold for
// the work to end.
int workWaitingForHolds();
int holdsWaitingForWork();

}  // namespace platform::posix
