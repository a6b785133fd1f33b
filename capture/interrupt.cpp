#include "capture/interrupt.h"

#include <csignal>
#include <initializer_list>

namespace capture {
namespace {

volatile std::sig_atomic_t received = 0;

void record(int signal) {
    if (received == 0) received = signal;
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = record;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked write or wait returns at once and the loop sees the signal.
    action.sa_flags = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int interruptSignal() { return received; }

}  // namespace capture
