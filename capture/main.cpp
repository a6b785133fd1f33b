// velorin-capture: the show rendered frame by frame on the virtual clock into a video,
// in this process (recording.h), as segments side by side (jobs.h), or joined from the
// parts of segments rendered anywhere (join.h).
#include "capture/interrupt.h"
#include "capture/jobs.h"
#include "capture/join.h"
#include "capture/machine.h"
#include "capture/options.h"
#include "capture/recording.h"

#include <cstdio>
#include <string>

using namespace capture;

int main(int argc, char** argv) {
    Options options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
    case ParseResult::Help:
        std::fputs(helpText().c_str(), stdout);
        return 0;
    case ParseResult::Version:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "velorin-capture: %s (see --help)\n", error.c_str());
        return 2;
    case ParseResult::Run:
        break;
    }
    installInterruptHandlers();
    int status = 0;
    if (options.join) {
        status = joinCommand(options);
    } else if (options.segment.count > 0) {
        status = record(options);
    } else {
        const Machine machine = thisMachine();
        const uint32_t jobs = options.jobs ? options.jobs : defaultJobs(options, machine);
        status = jobs > 1 ? runJobs(options, jobs, machine) : record(options);
    }
    decideStatus(status);
    return status;
}
