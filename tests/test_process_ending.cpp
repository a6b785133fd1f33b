// Ending signals met where the program cannot look at them (a read that never returns, a
// frame that never ends), and SIGPIPE. Each case runs in a child process of its own,
// which the signal must end; the parent only waits for that.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

namespace {

int stepPipe[2] = {-1, -1};

// The forced ending's step, in the child: it tells the parent it ran.
void reportStep() {
    const char mark = 's';
    [[maybe_unused]] ssize_t n = write(stepPipe[1], &mark, 1);
}

enum class Stuck { BlockedRead, EndlessFrame };

[[noreturn]] void stayStuck(Stuck how) {
    if (how == Stuck::BlockedRead) {
        int neverWritten[2];
        if (pipe(neverWritten) != 0) _exit(3);
        char c;
        for (;;) [[maybe_unused]] ssize_t n = read(neverWritten[0], &c, 1);
    }
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
}

// Waits for the child to end, for at most a minute (what is tested is that it ends at
// all: without the watchdog it never would). Returns its wait status, or -1.
int waitForChild(pid_t child) {
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return status;
        timespec tenth{0, 10'000'000};
        nanosleep(&tenth, nullptr);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

}  // namespace

TEST(ProcessEnding, AnEndingSignalEndsAStuckProgramWithStatus1AfterTheForcedStep) {
    struct Case {
        const char* name;
        int signal;
        Stuck stuck;
    };
    const Case cases[] = {
        {"SIGTERM in a read that never returns", SIGTERM, Stuck::BlockedRead},
        {"SIGINT in a frame that never ends", SIGINT, Stuck::EndlessFrame},
        {"SIGHUP in a read that never returns", SIGHUP, Stuck::BlockedRead},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pipe(stepPipe), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(stepPipe[0]);
            platform::setForcedEndingStep(reportStep);
            platform::watchEndingSignals();
            raise(c.signal);
            if (!platform::endingRequested()) _exit(2);
            stayStuck(c.stuck);
        }
        close(stepPipe[1]);
        const int status = waitForChild(child);
        ASSERT_NE(status, -1) << c.name << ": the program stayed stuck";
        EXPECT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
        char mark = 0;
        EXPECT_EQ(read(stepPipe[0], &mark, 1), 1) << c.name << ": the forced step did not run";
        close(stepPipe[0]);
    }
}

TEST(ProcessEnding, WritingIntoAPipeWithoutReaderFailsInsteadOfEndingTheProgram) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::watchEndingSignals();
        int lines[2];
        if (pipe(lines) != 0) _exit(3);
        close(lines[0]);
        const ssize_t written = write(lines[1], "a line\n", 7);
        _exit(written == -1 && errno == EPIPE ? 0 : 4);
    }
    const int status = waitForChild(child);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
