// Ending the process with the C library's exit, or through a recorder that replaces it.
#include "platform/process.h"

#include <cstdlib>

namespace platform {
namespace {
ProcessEnding processEnding = nullptr;
}

void endProcess(int status) {
    if (processEnding) {
        processEnding(status);
        return;
    }
    std::exit(status);
}

void setProcessEnding(ProcessEnding ending) { processEnding = ending; }

}  // namespace platform
