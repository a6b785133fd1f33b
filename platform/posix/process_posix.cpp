// Ending the process: the program's tear-down, then the C library's exit, or a recorder
// that replaces both; and the ending signals, which raise a flag.
#include "platform/process.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace platform {
namespace {
ProcessEnding processEnding = nullptr;
TearDown programTearDown = nullptr;
bool tearingDown = false;
std::atomic<bool> endingSignal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void raiseEndingFlag(int) { endingSignal.store(true, std::memory_order_relaxed); }
}  // namespace

void endProcess(int status) {
    if (processEnding) {
        processEnding(status);
        return;
    }
    // A tear-down that itself ends the process (a signal met in one of its message
    // boxes) goes straight on to the exit.
    if (programTearDown && !tearingDown) {
        tearingDown = true;
        programTearDown();
    }
    std::exit(status);
}

void setProcessEnding(ProcessEnding ending) { processEnding = ending; }

void setTearDown(TearDown tearDown) { programTearDown = tearDown; }

void watchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = raiseEndingFlag;
    sigemptyset(&action.sa_mask);
    // Whatever the signal interrupts carries on; the waits that matter look at the flag.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

bool endingRequested() { return endingSignal.load(std::memory_order_relaxed); }

}  // namespace platform
