// Ending the process on a desktop: the C library's exit; the ending signals, which raise
// a flag that the program's loop and waits look at; and the watchdog that ends the
// process itself when the program cannot look in time.
#include "platform/backend.h"
#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <semaphore.h>
#include <unistd.h>

namespace platform {
namespace {
std::atomic<bool> endingSignal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Posted by the signal handler (sem_post is safe there), waited on by the watchdog.
sem_t signalArrived;
std::atomic<ForcedEndingStep> forcedEndingStep{nullptr};

// How long the program has to end through its own tear-down after an ending signal,
// and how long the forced ending's step may take before the process ends without it.
constexpr long graceNanoseconds = 300'000'000;
constexpr long stepNanoseconds = 300'000'000;

void raiseEndingFlag(int) {
    const int savedErrno = errno;
    if (!endingSignal.exchange(true, std::memory_order_relaxed)) sem_post(&signalArrived);
    errno = savedErrno;
}

void sleepFor(long nanoseconds) {
    timespec left{0, nanoseconds};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// A frame that takes seconds (a huge window), or a read that never returns, keeps the
// loop from looking at the flag: past the grace time the watchdog ends the process with
// status 1 itself, without the tear-down, which may be what is stuck. It first runs the
// display's forced-ending step (returning the screen to the desktop's mode), but gives
// it only so long: a second thread ends the process if the step does not return.
void watchForEnding() {
    while (sem_wait(&signalArrived) != 0 && errno == EINTR) {
    }
    sleepFor(graceNanoseconds);
    std::thread([] {
        sleepFor(stepNanoseconds);
        _exit(1);
    }).detach();
    if (ForcedEndingStep step = forcedEndingStep.load()) step();
    _exit(1);
}

}  // namespace

void exitProcess(int status) { std::exit(status); }

void watchEndingSignals() {
    sem_init(&signalArrived, 0, 0);
    std::thread(watchForEnding).detach();

    struct sigaction action {};
    action.sa_handler = raiseEndingFlag;
    sigemptyset(&action.sa_mask);
    // Whatever the signal interrupts carries on; the waits that matter look at the flag,
    // and the watchdog ends what does not look in time.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);

    // A line written into a pipe whose reader has gone must not end the show unseen,
    // with the screen left in its full-screen mode: the write fails and the show goes on.
    std::signal(SIGPIPE, SIG_IGN);
}

bool endingRequested() { return endingSignal.load(std::memory_order_relaxed); }

void setForcedEndingStep(ForcedEndingStep step) { forcedEndingStep.store(step); }

}  // namespace platform
