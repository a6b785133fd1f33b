/*
 * Ends the process through a replaceable function pointer; while it is null, std::exit runs.
 */
#include "app/process.h"

#include <cstdlib>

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
