// capture/child_process.h: ffmpeg as a child process, started from PATH with a fixed
// argument list (never through a shell), optionally fed through a pipe on its stdin.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace capture {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // a child still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False with a message when the program cannot be started (not found, say). The child
    // runs in its own process group, so a Ctrl+C reaches only us and we decide its end,
    // and is killed by the kernel when we end, even by SIGKILL. Start it from the main
    // thread: the kernel ties that to the thread that started it.
    // Its stdout: ours, thrown away, or a pipe to read from (output()).
    enum class Stdout { Inherit, Quiet, Pipe };
    bool start(const std::vector<std::string>& argv, bool feedStdin, Stdout out, std::string& error);
    bool start(const std::vector<std::string>& argv, bool feedStdin, bool quietStdout, std::string& error) {
        return start(argv, feedStdin, quietStdout ? Stdout::Quiet : Stdout::Inherit, error);
    }
    int input() const { return inputFd; }  // write end of the child's stdin, -1 without one
    int output() const { return outputFd; }  // read end of its stdout with Stdout::Pipe, else -1
    void closeInput();
    // The exit status, or 128 + signal when it died of one. An interrupt received before
    // or while waiting kills the child, even a stopped one.
    int wait();
    // Kills it, then waits. The input stays open: a thread still writing to it gets EPIPE
    // rather than a descriptor that may have been reused.
    void stop();

private:
    pid_t pid = -1;
    int inputFd = -1;
    int outputFd = -1;
};

// Whether this program starts at all, with its output thrown away.
bool programRuns(const std::vector<std::string>& argv);
// Runs the program to its end and returns what it wrote on stdout; status is its exit
// status, -1 when it could not be started.
std::string programOutput(const std::vector<std::string>& argv, int& status);

}  // namespace capture
