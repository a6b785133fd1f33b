#include "capture/child_process.h"

#include "capture/interrupt.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace capture {

ChildProcess::~ChildProcess() {
    if (pid > 0) stop();
    closeInput();
}

bool ChildProcess::start(const std::vector<std::string>& argv, bool feedStdin, bool quietStdout,
                         std::string& error) {
    int pipeFds[2] = {-1, -1};
    if (feedStdin && pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feedStdin) posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    if (quietStdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    // Our handlers and ignored SIGPIPE must not carry over into the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int result = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (feedStdin) close(pipeFds[0]);
    if (result != 0) {
        pid = -1;
        if (feedStdin) close(pipeFds[1]);
        error = "cannot run " + argv[0] + ": " + std::strerror(result);
        return false;
    }
    if (feedStdin) {
        inputFd = pipeFds[1];
        // A bigger pipe lets a whole frame or more wait for ffmpeg without a switch per 64 KiB.
        fcntl(inputFd, F_SETPIPE_SZ, 1 << 20);
    }
    return true;
}

void ChildProcess::closeInput() {
    if (inputFd >= 0) close(inputFd);
    inputFd = -1;
}

int ChildProcess::wait() {
    if (pid <= 0) return -1;
    int status = 0;
    bool stopped = false;
    for (;;) {
        const pid_t got = waitpid(pid, &status, 0);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) {
            pid = -1;
            return -1;
        }
        if (interruptSignal() && !stopped) {
            kill(pid, SIGKILL);
            stopped = true;
        }
    }
    pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void ChildProcess::stop() {
    if (pid <= 0) return;
    // Not SIGTERM: ffmpeg takes that as a request to finish its file, and waits for the
    // rest of its input first. Whatever it was writing is thrown away anyway.
    kill(pid, SIGKILL);
    wait();
}

bool programRuns(const std::vector<std::string>& argv) {
    ChildProcess child;
    std::string ignored;
    if (!child.start(argv, false, true, ignored)) return false;
    return child.wait() == 0;
}

}  // namespace capture
