// Ending the process, alike on every back end: the program's tear-down once, then the
// back end's own exit, or a recorder that replaces both (tests).
#include "platform/process.h"
#include "platform/backend.h"

namespace platform {
namespace {
ProcessEnding processEnding = nullptr;
TearDown programTearDown = nullptr;
bool tearingDown = false;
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
    exitProcess(status);
}

void setProcessEnding(ProcessEnding ending) { processEnding = ending; }

void setTearDown(TearDown tearDown) { programTearDown = tearDown; }

}  // namespace platform
