#include "capture/child_process.h"

#include "capture/interrupt.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace capture {
namespace {

// The program's file as execvp would find it, looked up before the fork: the child may
// only make plain system calls, as another thread of ours may hold a lock it would need.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    for (;;) {
        const size_t end = folders.find(':', begin);
        const std::string folder = folders.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return "";
        begin = end + 1;
    }
}

// In the child, between fork and exec. Returns only when the program could not be run;
// the error goes to the parent through `report`.
void becomeProgram(const char* file, char* const* args, int input, bool quietStdout, int output, pid_t parent,
                   int report) {
    // Its own process group, so that a Ctrl+C reaches only us and we decide its end.
    setpgid(0, 0);
    // Our handlers and ignored SIGPIPE must not carry over into the program.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(s, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // It dies with us, however we end, SIGKILL included: a capture killed outright must not
    // leave an ffmpeg writing on into files nobody will rename. The signal comes when the
    // thread that forked ends, which is the main thread, so at our exit. A parent already
    // gone before this line would go unnoticed, hence the check after it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    if (input >= 0) {
        if (input == 0) fcntl(0, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
        else dup2(input, 0);
    }
    if (quietStdout) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) dup2(null, 1);
    }
    if (output >= 0) {
        if (output == 1) fcntl(1, F_SETFD, 0);
        else dup2(output, 1);
    }
    execve(file, args, environ);
    const int error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
}

// A descriptor that becomes readable when the process ends, -1 where the kernel has none.
int processDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid > 0) stop();
    closeInput();
    if (outputFd >= 0) close(outputFd);
}

bool ChildProcess::start(const std::vector<std::string>& argv, bool feedStdin, Stdout out, std::string& error) {
    const bool quietStdout = out == Stdout::Quiet;
    const bool readStdout = out == Stdout::Pipe;
    const std::string file = findProgram(argv[0]);
    if (file.empty()) {
        error = "cannot run " + argv[0] + ": " + std::strerror(ENOENT);
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1}, reportFds[2] = {-1, -1}, outFds[2] = {-1, -1};
    if ((feedStdin && pipe2(pipeFds, O_CLOEXEC) != 0) || (readStdout && pipe2(outFds, O_CLOEXEC) != 0) ||
        pipe2(reportFds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        for (int fd : {pipeFds[0], pipeFds[1], outFds[0], outFds[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        becomeProgram(file.c_str(), args.data(), pipeFds[0], quietStdout, outFds[1], parent, reportFds[1]);
        _exit(127);
    }
    const int forkError = errno;
    close(reportFds[1]);
    if (feedStdin) close(pipeFds[0]);
    if (readStdout) close(outFds[1]);
    int execError = 0;
    if (pid > 0) {
        // Nothing arrives when the exec succeeded: the pipe closed with it.
        ssize_t n;
        while ((n = read(reportFds[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
        }
        if (n != ssize_t(sizeof execError)) execError = 0;
    }
    close(reportFds[0]);
    if (pid < 0 || execError != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(pid < 0 ? forkError : execError);
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
        if (feedStdin) close(pipeFds[1]);
        if (readStdout) close(outFds[0]);
        return false;
    }
    if (readStdout) outputFd = outFds[0];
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
    // Waited for in slices, so that an interrupt ends the wait whichever thread took the
    // signal and even when it came just before the wait began.
    const int ended = processDescriptor(pid);
    int status = 0;
    bool killed = false, lost = false;
    for (;;) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) {
            lost = true;
            break;
        }
        if (interruptSignal() && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        pollfd watch{ended, POLLIN, 0};
        poll(&watch, ended >= 0 ? 1 : 0, 50);
    }
    if (ended >= 0) close(ended);
    pid = -1;
    if (lost) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void ChildProcess::stop() {
    if (pid <= 0) return;
    // Not SIGTERM: ffmpeg takes that as a request to finish its file, and waits for the
    // rest of its input first. Whatever it was writing is thrown away anyway. SIGKILL also
    // ends one that was stopped.
    kill(pid, SIGKILL);
    wait();
}

std::string programOutput(const std::vector<std::string>& argv, int& status) {
    ChildProcess child;
    std::string ignored, text;
    status = -1;
    if (!child.start(argv, false, ChildProcess::Stdout::Pipe, ignored)) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(child.output(), buffer, sizeof buffer);
        if (n > 0) text.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR || interruptSignal()) break;
    }
    status = child.wait();
    return text;
}

bool programRuns(const std::vector<std::string>& argv) {
    ChildProcess child;
    std::string ignored;
    if (!child.start(argv, false, true, ignored)) return false;
    return child.wait() == 0;
}

}  // namespace capture
