/*
 * Renders a capture as several segments at once, each in a forked worker process, and joins their
 * files into one output. run() prepares the output, start() forks the workers, watch() polls them
 * until they have ended, and run() then plans, writes and commits the join. After the fork, parent
 * and workers talk through two pipes per worker, one for frame counts and one for messages, and
 * through the exit status. The first failure or an interrupt stops the rest, and then nothing is
 * joined.
 */
#include "capture/jobs.h"

#include "app/show_folders.h"
#include "capture/child_process.h"
#include "capture/interrupt.h"
#include "capture/join.h"
#include "capture/output_files.h"
#include "capture/progress.h"
#include "capture/recording.h"
#include "capture/segments.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace capture {
namespace {

// The parent's record of one child. A descriptor of -1 is closed or was never opened; ended means
// reaped, or never started, and status counts only from then on.
struct Worker {
    Segment segment;
    std::string part;
    pid_t pid = -1;
    int reportFd = -1;  // its frames written so far, a line each time
    int errorFd = -1;   // its stderr (its ffmpeg's too)
    std::string reportText, errorText;
    uint64_t written = 0;
    bool ended = false;
    int status = -1;
};

std::string sizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// In the child: becomes the worker of one segment and never returns.
[[noreturn]] void becomeWorker(const Options& o, Worker& self, const std::vector<Worker>& workers, int reportWrite,
                               int errorWrite, pid_t parent, uint32_t threads) {
    // Ends with the capture that started it, however that ends; a parent already gone
    // before this line would go unnoticed, hence the check after it.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(1);
    // Closes the read ends of workers started earlier, inherited through fork; close-on-exec does
    // not help, as no exec happens here. Its own entry still holds -1, since the parent fills it
    // in after the fork.
    for (const Worker& w : workers)
        for (int fd : {w.reportFd, w.errorFd})
            if (fd >= 0) close(fd);
    // The copy made by dup2 lacks close-on-exec, so an ffmpeg started by this worker writes its
    // messages to the same pipe.
    dup2(errorWrite, 2);
    close(errorWrite);
    const std::string share = std::to_string(threads);
    // The final 0 keeps a value already set in the environment.
    setenv("LP_NUM_THREADS", share.c_str(), 0);
    Options mine = o;
    mine.segment = self.segment;
    mine.jobs = 1;
    mine.output = self.part;
    WorkerLink link;
    link.reportFd = reportWrite;
    link.encoderThreads = int(threads);
    const int status = record(mine, link);
    std::fflush(nullptr);
    std::exit(status);
}

// Reads what is there without waiting; false once the writer has closed it.
bool drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) return false;
        // EAGAIN means empty for now, which needs the descriptor to be non-blocking; start() sees
        // to that. Any other error but EINTR counts as closed.
        return errno == EAGAIN || errno == EINTR;
    }
}

class Jobs {
public:
    Jobs(const Options& options, uint32_t jobs, const Machine& cores) : o(options), count(jobs), machine(cores) {}
    int run();

private:
    int fail(const std::string& message) { return failRun(progress.get(), message); }
    int interrupted() { return interruptedRun(progress.get()); }
    bool start(std::string& error);
    void watch();
    void relay(Worker& w, bool all);
    void stopAll(int signal);

    Options o;
    uint32_t count;
    Machine machine;
    OutputFiles out;
    std::vector<Worker> workers;
    std::set<std::string> relayed;
    std::unique_ptr<Progress> progress;
    const Worker* failed = nullptr;  // the first to fail; the others were stopped for it
};

bool Jobs::start(std::string& error) {
    const bool discarding = out.discarding();
    const std::string folder = discarding ? "" : out.partsFolder(error);
    if (!discarding && folder.empty()) return false;
    const uint32_t threads = threadsPerJob(count, machine);
    // Sized once, before any fork: failed later points into this vector. If starting breaks off,
    // the remaining entries keep pid -1, which watch() takes as ended.
    workers.resize(count);
    const pid_t parent = getpid();
    for (uint32_t k = 1; k <= count; ++k) {
        Worker& w = workers[k - 1];
        // Segments count from 1: of four, the third gets Segment{3, 4} and writes part-3.mp4, or a
        // folder part-3 for PNG.
        w.segment = Segment{k, count};
        w.part = discarding ? out.finalPath()
                            : folder + "/part-" + std::to_string(k) + formatRow(o.format).partSuffix;
        int report[2], errors[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return false;
        }
        if (pipe2(errors, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            close(report[0]);
            close(report[1]);
            return false;
        }
        // Text still buffered would be copied into the child and could be printed twice.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(report[0]);
            close(errors[0]);
            becomeWorker(o, w, workers, report[1], errors[1], parent, threads);
        }
        // The parent must give up its write ends, or drain() would never see the end of the pipe
        // and watch() would not return.
        close(report[1]);
        close(errors[1]);
        if (pid < 0) {
            error = std::string("cannot start a worker: ") + std::strerror(errno);
            close(report[0]);
            close(errors[0]);
            return false;
        }
        w.pid = pid;
        w.reportFd = report[0];
        w.errorFd = errors[0];
        // drain() reads until nothing is left; on a blocking pipe it would hold up the parent and
        // all other workers.
        for (int fd : {w.reportFd, w.errorFd}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

// A worker's complete lines, each once whichever worker says it first; `all` at its end.
void Jobs::relay(Worker& w, bool all) {
    for (size_t end; (end = w.errorText.find('\n')) != std::string::npos;) {
        const std::string line = w.errorText.substr(0, end);
        w.errorText.erase(0, end + 1);
        if (relayed.insert(line).second) {
            if (progress) progress->abandon();
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    // A last line without a newline gets one and goes through the loop above once more; passing
    // false ends the recursion there.
    if (all && !w.errorText.empty()) {
        w.errorText += '\n';
        relay(w, false);
    }
    for (size_t end; (end = w.reportText.find('\n')) != std::string::npos;) {
        // Each line is a running total, not an increment: after "120" and "121" written is 121. A
        // line still incomplete stays in reportText for the next round.
        w.written = std::strtoull(w.reportText.substr(0, end).c_str(), nullptr, 10);
        w.reportText.erase(0, end + 1);
    }
}

void Jobs::stopAll(int signal) {
    // A worker already reaped is skipped, since its process number may belong to another process
    // by now.
    for (Worker& w : workers)
        if (w.pid > 0 && !w.ended) kill(w.pid, signal);
}

// Until every worker has ended: their reports, their messages, their ends. An interrupt
// is passed on to them, and a failed worker stops the rest.
void Jobs::watch() {
    bool forwarded = false, stopping = false;
    for (;;) {
        std::vector<pollfd> watched;
        for (Worker& w : workers)
            for (int fd : {w.reportFd, w.errorFd})
                if (fd >= 0) watched.push_back(pollfd{fd, POLLIN, 0});
        // The timeout lets the loop notice ended workers and interrupts without pipe traffic. Once
        // all pipes are closed, this is simply a pause between checks.
        poll(watched.data(), nfds_t(watched.size()), 100);
        uint64_t written = 0;
        bool running = false;
        for (Worker& w : workers) {
            for (int* fd : {&w.reportFd, &w.errorFd})
                if (*fd >= 0 && !drain(*fd, fd == &w.reportFd ? w.reportText : w.errorText)) {
                    // Set to -1 below so it is polled no more: a pipe at its end is always ready
                    // and would keep the loop spinning.
                    close(*fd);
                    *fd = -1;
                }
            int status = 0;
            if (w.pid <= 0) w.ended = true;  // never started
            if (!w.ended && waitpid(w.pid, &status, WNOHANG) == w.pid) {
                w.ended = true;
                // A worker killed by signal 9 gets 137, which run() turns back into 9 for its
                // message.
                w.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // Its last words come before its end is acted on.
            relay(w, w.ended && w.errorFd < 0);
            // Takes the first failure alone: workers stopped because of it may also end with a
            // non-zero status and must not replace it. After an interrupt such ends are expected.
            if (w.ended && w.status != 0 && !stopping && !interruptSignal()) {
                stopping = true;
                failed = &w;
                stopAll(SIGTERM);
            }
            written += w.written;
            // A worker counts as running until its pipes are closed too, so output arriving around
            // its exit is still read.
            running = running || !w.ended || w.reportFd >= 0 || w.errorFd >= 0;
        }
        if (interruptSignal() && !forwarded) {
            forwarded = true;
            stopAll(interruptSignal());
        }
        if (progress && !stopping && !interruptSignal()) progress->update(written);
        if (!running) return;
    }
}

int Jobs::run() {
    std::string error;
    if (!out.prepare(o.output.empty() ? defaultOutput(o) : o.output, o.format, error)) return fail(error);
    // Checked before any worker starts, so a missing ffmpeg is reported once. Discarded output
    // skips the check.
    if (!out.discarding() && !programRuns({"ffmpeg", "-hide_banner", "-loglevel", "error", "-version"}))
        return fail("ffmpeg was not found on the PATH (Debian package ffmpeg); nothing was written");
    for (const std::string& name : out.staleRemoved())
        std::fprintf(stderr, "velorin-capture: removed %s, left by a capture that was killed\n", name.c_str());
    const FrameSpan span = requestedSpan(o);
    progress = std::make_unique<Progress>(span.frames(), span.toShowEnd);
    if (!start(error)) {
        // Some workers may already be running; they are stopped and reaped before the error is
        // returned.
        stopAll(SIGTERM);
        watch();
        return fail(error + "; nothing was written");
    }
    watch();
    // Comes before the failure test, so an interrupted run is reported as interrupted even if a
    // worker failed earlier.
    if (interruptSignal()) return interrupted();
    if (failed) {
        const std::string which =
            "segment " + std::to_string(failed->segment.index) + " of " + std::to_string(count);
        if (failed->status > 128)
            return fail(which + " ended by signal " + std::to_string(failed->status - 128) + "; nothing was written");
        return fail(which + " failed; nothing was written");
    }
    uint64_t written = 0;
    if (!o.dataFolder.empty() && chdir(o.dataFolder.c_str()) != 0)
        return fail("cannot enter the data folder " + o.dataFolder);
    if (o.dataFolder.empty()) enterDataFolder();
    JoinPlan plan;
    if (!out.discarding()) {
        std::vector<std::string> parts;
        for (const Worker& w : workers) parts.push_back(w.part);
        // writeJoin runs only on a successful plan, and commit only after both.
        if (!planJoin(parts, plan, error) || !writeJoin(plan, out, error)) return fail(error + "; nothing was written");
        written = plan.frames.frames();
        if (!out.commit(error)) return fail(error);
    }
    progress->finish(written);
    progress.reset();
    decideStatus(0);
    const uint64_t first = span.first;
    const bool toShowEnd = out.discarding() ? span.toShowEnd : plan.frames.toShowEnd;
    // The difference of two show times in nanoseconds: at 30 frames a second, 90 frames from frame
    // 300 give 13 s - 10 s = 3 s.
    const double seconds = double(frameTime(first + written, o.rate) - frameTime(first, o.rate)) / 1e9;
    std::fprintf(stderr, "velorin-capture: %s %s (%llu frames, %.3f s, %s%s; %u segments side by side)%s\n",
                 out.discarding() ? "rendered into" : "wrote", out.finalPath().c_str(), (unsigned long long)written,
                 seconds, sizeText(out.discarding() ? o.picture : o.video).c_str(),
                 toShowEnd ? ", to the show's end" : "", count, out.discarding() ? ": nothing was kept" : "");
    return 0;
}

}  // namespace

int runJobs(const Options& given, uint32_t jobs, const Machine& machine) {
    Options o = given;
    // One seed for every segment, as one capture draws from one.
    if (!o.seedGiven) {
        o.seedGiven = true;
        o.seed = uint32_t(std::time(nullptr));
    }
    const FrameSpan span = requestedSpan(o);
    // More workers than frames would leave some with nothing: 8 jobs for 5 frames become 5.
    jobs = uint32_t(std::min<uint64_t>(jobs, span.frames()));
    // One job or none needs no workers or join; the capture runs in this process with the options
    // as given, without the seed filled in above.
    if (jobs <= 1) return record(given);
    return Jobs(o, jobs, machine).run();
}

}  // namespace capture
