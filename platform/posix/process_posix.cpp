// Ending the process on a desktop: the C library's exit; and the ending signals, which
// raise a flag.
#include "platform/backend.h"
#include "platform/process.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace platform {
namespace {
std::atomic<bool> endingSignal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void raiseEndingFlag(int) { endingSignal.store(true, std::memory_order_relaxed); }
}  // namespace

void exitProcess(int status) { std::exit(status); }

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
