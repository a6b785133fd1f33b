#include "app/command_line.h"

#include "app/version.h"
#include "platform/program.h"

#include <cstdio>
#include <cstdlib>

void answerVersionRequest() {
    // Static construction has not got to main's argc and argv yet.
    const auto arguments = platform::commandLine();
    if (arguments.empty() || arguments.front() != "--version") return;
    std::printf("velorin %s\n", programVersion);
    std::exit(0);
}
