/*
 * Renders one capture from start to end: checks the request, starts the show on a virtual clock,
 * draws frame after frame into a hidden GL target and passes the pixels through a pipe to an
 * ffmpeg child. Then it writes the soundtrack or, for a segment, a description, and commits the
 * output. The show ends itself through a callback that stores a status, which the frame loop reads
 * after each drawing. A second stored status tells the lost-display handler whether the result is
 * already settled. Neither is set back to -1, so a process is good for one capture.
 */
#include "capture/recording.h"

#include "app/show.h"
#include "app/show_folders.h"
#include "audio/music_player.h"
#include "capture/child_process.h"
#include "capture/display_lost.h"
#include "capture/ffmpeg_steps.h"
#include "capture/frame_pipe.h"
#include "capture/frame_times.h"
#include "capture/interrupt.h"
#include "capture/output_files.h"
#include "capture/parts.h"
#include "capture/progress.h"
#include "capture/render_target.h"
#include "capture/segments.h"
#include "capture/unseen_frames.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "script/scene.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace capture {
namespace {

// A show that has not ended by now never will: better an error than an endless file.
constexpr uint64_t giveUpNs = 600 * nanosecondsPerSecond;
// How often a worker tells how far it is.
constexpr auto reportEvery = std::chrono::milliseconds(100);

// The status the show ended itself with, -1 while it has not. The callback returns to the show's
// code and the first status stays, so the frame loop can stop at a point of its own choosing.
int endingStatus = -1;
void recordEnding(int status) {
    if (endingStatus < 0) endingStatus = status;
}

// Nobody is there to answer a box: its text goes to stderr, and a question is declined.
platform::dialogs::Answer reportBox(const char* text, const char* caption, platform::dialogs::Icon,
                                    platform::dialogs::Buttons buttons) {
    std::fprintf(stderr, "velorin-capture: the show says: %s: %s\n", caption, text);
    return buttons == platform::dialogs::Buttons::YesNo ? platform::dialogs::Answer::No
                                                        : platform::dialogs::Answer::Ok;
}

std::string sizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// One decimal count per line, sent in a single write; a negative fd, as in a run without a parent,
// sends nothing.
void report(int fd, uint64_t written) {
    if (fd < 0) return;
    const std::string line = std::to_string(written) + "\n";
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
}

class Capture {
public:
    Capture(const Options& options, const WorkerLink& link) : o(options), worker(link) {}
    // Cleared before the members are destroyed, so that displayLost cannot reach a capture that is
    // going away.
    ~Capture() { running = nullptr; }
    int run();

private:
    int record();
    // A worker's parent says an interrupt once for all of them.
    int fail(const std::string& message) { return failRun(progress.get(), message, worker.reportFd < 0); }
    int interrupted() { return interruptedRun(progress.get(), worker.reportFd < 0); }
    bool finishPart(const FrameSpan& frames, std::string& error);
    static void displayLost();

    static Capture* running;  // the one displayLost ends
    // Held by reference, so the options must outlive the capture; the link is copied.
    const Options& o;
    const WorkerLink worker;
    bool showStarted = false;
    RenderTarget target;
    OutputFiles out;
    FrameTimes frameTimes;
    std::unique_ptr<Progress> progress;
};

Capture* Capture::running = nullptr;
// -1 until the output is committed or decideStatus is called. From then on displayLost exits with
// this status and no longer reports a failure.
int decidedStatus = -1;

// Xlib's last call: the X server has gone. Our ffmpeg dies with us.
void Capture::displayLost() {
    if (decidedStatus >= 0) {
        if (decidedStatus == 0)
            std::fprintf(stderr, "velorin-capture: the X display went away after the video was written\n");
        _exit(decidedStatus);
    }
    Capture* c = running;
    const int status = c ? c->fail("the X display went away during the capture; nothing was written") : 1;
    // _exit runs no destructors, so the unfinished output has to be discarded by hand.
    if (c) c->out.discard();
    _exit(status);
}

// record returns early from many places; the teardown sits here so that each of those returns
// passes through it.
int Capture::run() {
    running = this;
    const int status = record();
    // The music first (its decoder thread), then the GL context (the rasteriser's
    // threads), so that nothing but this thread is left running when the process exits.
    if (showStarted) stopShow();
    target.close();
    return status;
}

int Capture::record() {
    std::string error;
    const FormatRow& row = formatRow(o.format);
    const bool segmented = o.segment.count > 0;
    const FrameSpan whole = requestedSpan(o);
    const FrameSpan span = segmentSpan(whole, o.segment);
    // Two frames split into 3 segments leave each segment empty: segmentSpan then gives a span of
    // no length with toShowEnd false, refused here before any output is prepared.
    if (segmented && span.frames() == 0 && !span.toShowEnd)
        return fail("segment " + std::to_string(o.segment.index) + " of " + std::to_string(o.segment.count) +
                    " has no frames: the stretch asked for has only " + std::to_string(whole.frames()));

    // The names of the output and of the frame-times file are handed over before the chdir below,
    // while a relative name still refers to the folder the program was started in.
    if (!out.prepare(o.output.empty() ? defaultOutput(o) : o.output, o.format, error)) return fail(error);
    const bool discarding = out.discarding();
    // A trial run, so that a missing ffmpeg is found before the show is started. A run that
    // discards its frames needs no ffmpeg.
    if (!discarding && !programRuns({"ffmpeg", "-hide_banner", "-loglevel", "error", "-version"}))
        return fail("ffmpeg was not found on the PATH (Debian package ffmpeg); nothing was written");
    for (const std::string& name : out.staleRemoved())
        std::fprintf(stderr, "velorin-capture: removed %s, left by a capture that was killed\n", name.c_str());
    if (!o.frameTimes.empty() &&
        !frameTimes.open(o.frameTimes, sizeText(o.picture) + " picture, " + std::to_string(o.rate.num) + "/" +
                                           std::to_string(o.rate.den) + " fps",
                         error))
        return fail(error);
    if (!o.dataFolder.empty() && chdir(o.dataFolder.c_str()) != 0)
        return fail("cannot enter the data folder " + o.dataFolder);
    if (o.dataFolder.empty()) enterDataFolder();

    // The show's own start, on the virtual clock at 0 and with silent music, so that the
    // level meter reads the music at exactly each frame's time.
    platform::dialogs::setResponder(reportBox);
    startShow(recordingOptions(o.seedGiven, o.seed));
    showStarted = true;
    if (musicStream == 0)
        std::fprintf(stderr, "velorin-capture: no music (%s is missing or unreadable): the show runs silent\n",
                     musicFile);

    if (!target.open(o.picture.width, o.picture.height, o.offscreen || !displayNamed(), error)) return fail(error);
    whenDisplayLost(displayLost);
    platform::setProcessEnding(recordEnding);
    const bool started = startShowIn(o.picture.width, o.picture.height);
    // The show can end itself while starting. That is tested before started because the status
    // says more, and here even status 0 is a failure: no frame has been drawn.
    if (endingStatus >= 0)
        return fail("the show could not start (status " + std::to_string(endingStatus) +
                    "); run in its data folder or name it with --data");
    if (!started) return fail("the show could not start in this GL context (no display lists or no system font)");

    const uint64_t firstIndex = span.first;
    ChildProcess encoder;
    if (!discarding &&
        !encoder.start(encoderArguments(o, row.folder ? out.framePattern() : out.videoPath(), firstIndex,
                                        worker.encoderThreads),
                       true, false, error))
        return fail(error);

    if (worker.reportFd < 0) progress = std::make_unique<Progress>(span.frames(), span.toShowEnd);

    uint64_t written = 0;
    // The frame rate rounded to the nearest whole number: 30000/1001 gives 30500/1001, so 30. A
    // rate of 1/3 gives 0, raised to 1 because it is used as a divisor.
    const uint64_t floorEvery = std::max<uint64_t>(1, (o.rate.num + o.rate.den / 2) / o.rate.den);
    const size_t frameBytes = size_t(o.picture.width) * size_t(o.picture.height) * 3;
    auto lastReport = std::chrono::steady_clock::now();
    {
        // With nothing to write to, the frames are still read back, as they would be.
        std::vector<uint8_t> discarded(discarding ? frameBytes : 0);
        // The pipe lives only in this block, so it is gone before closeInput closes the descriptor
        // it was given.
        FramePipe pipe(discarding ? -1 : encoder.input(), discarding ? 0 : frameBytes);
        UnseenFrames unseen;
        for (uint64_t i = 0;; ++i) {
            if (interruptSignal() || pipe.failed()) break;
            // A span that runs to the show's end has no limit here, since its end is an estimate:
            // the show's own ending breaks the loop, with giveUpNs as the last resort.
            if (!span.toShowEnd && i >= span.end) break;
            const uint64_t t = frameTime(i, o.rate);
            if (t >= giveUpNs) {
                // The encoder is stopped before the pipe is finished because the output is being
                // given up and the remaining frames need not reach ffmpeg. A normal end goes the
                // other way round.
                encoder.stop();
                pipe.finish();
                return fail("the show did not end by itself within " + std::to_string(giveUpNs / nanosecondsPerSecond) +
                            " s");
            }
            // Must come before the drawing, which takes its time from this clock.
            platform::setVirtualTime(t);
            // Frames before the start are not written: only what they hand on to later
            // frames is drawn.
            const bool writing = i >= firstIndex;
            // The floor, about once a second, just before a frame that clears the whole view.
            double floorMs = -1;
            // Measured before began is taken, so that it does not count as drawing time. At 30 fps
            // the last argument is false at frame 30, true at 60 and false at 90. The first
            // written frame is left out unless it is frame 0.
            if (frameTimes.on() && writing && (i > firstIndex || firstIndex == 0) && i % floorEvery == 0)
                floorMs = timeFloor(o.picture.width, o.picture.height, (i / floorEvery) % 2 == 0);
            const auto began = std::chrono::steady_clock::now();
            // unseen.draw is told when the next frame is the first one written: with firstIndex
            // 100, that is at i 99.
            if (writing) renderFrame();
            else unseen.draw(i + 1 == firstIndex);
            // The frame in which the show ends itself is never presented on screen either.
            if (endingStatus >= 0) break;
            if (unseen.failed()) {
                encoder.stop();
                pipe.finish();
                return fail("a frame before --start took the trail's snapshot unforeseen; nothing was written");
            }
            std::chrono::steady_clock::time_point drawn, read;
            if (frameTimes.on()) {
                // GL may put off its work until the pixels are read; waiting here keeps that time
                // in the drawing figure and out of the reading one.
                target.finish();
                drawn = std::chrono::steady_clock::now();
            }
            if (writing) {
                if (discarding) {
                    target.read(discarded.data());
                } else {
                    // The buffer is this loop's to fill until submit hands it back; it must not be
                    // touched after that.
                    uint8_t* frame = pipe.acquire();
                    if (!frame) break;  // interrupted, or ffmpeg took no frame for too long
                    target.read(frame);
                    pipe.submit(frame);
                }
                ++written;
            }
            if (frameTimes.on()) {
                read = std::chrono::steady_clock::now();
                using Ms = std::chrono::duration<double, std::milli>;
                frameTimes.add(i, double(t) / 1e9, Ms(drawn - began).count(), writing ? Ms(read - drawn).count() : 0.0,
                               writing, floorMs);
            }
            if (progress) progress->update(written);
            // Limited to one line per reportEvery, so the last frames may go untold here; the
            // exact total is sent once the encoder has succeeded.
            if (worker.reportFd >= 0 && writing && std::chrono::steady_clock::now() - lastReport >= reportEvery) {
                report(worker.reportFd, written);
                lastReport = std::chrono::steady_clock::now();
            }
        }
        // The loop's breaks do not say why they happened. The interrupt is tested first, since it
        // can also be what made acquire return null.
        if (interruptSignal()) {
            encoder.stop();
            pipe.finish();
            return interrupted();
        }
        if (pipe.stalled()) {
            encoder.stop();
            return fail("ffmpeg has taken no frame for 60 s; giving up; nothing was written");
        }
        if (!discarding && !pipe.finish()) {
            encoder.stop();
            // finish can itself run into the stall while it hands over the last frames, so the
            // cause is asked for again.
            if (pipe.stalled()) return fail("ffmpeg has taken no frame for 60 s; giving up; nothing was written");
            return fail("ffmpeg stopped taking frames; nothing was written");
        }
    }
    if (!discarding) {
        // ffmpeg learns from the end of its input that no more frames come; waiting without
        // closing it could last for ever.
        encoder.closeInput();
        const int encoded = encoder.wait();
        if (interruptSignal()) return interrupted();
        if (encoded != 0) return fail("ffmpeg failed to encode the frames (status " + std::to_string(encoded) + ")");
    }
    // 0 is the show's own normal end and -1 means the span ran out first; only a positive status
    // spoils a video that encoded well.
    if (endingStatus > 0) return fail("the show ended with status " + std::to_string(endingStatus));
    if (written == 0) return fail("no frame to write: the show ends before --start");
    if (!frameTimes.close(error)) return fail(error);
    report(worker.reportFd, written);
    if (progress) {
        progress->finish(written);
        progress.reset();
    }

    // The frame in which the show ended was not counted, so end is the first index not written: 50
    // frames from 100 give 100 to 150.
    const FrameSpan done{firstIndex, firstIndex + written, endingStatus == 0};
    // Taken from the two frame times, so it holds for fractional rates too: frames 100 to 150 at
    // 30 fps run from 3.333 s to 5 s, shown as 1.667.
    const double seconds = double(frameTime(done.end, o.rate) - frameTime(done.first, o.rate)) / 1e9;
    if (discarding) {
        if (worker.reportFd < 0)
            std::fprintf(stderr, "velorin-capture: rendered %llu frames (%.3f s, %s%s) into %s: nothing was kept\n",
                         (unsigned long long)written, seconds, sizeText(o.picture).c_str(),
                         done.toShowEnd ? ", to the show's end" : "", out.finalPath().c_str());
        return 0;
    }
    if (segmented) {
        if (!finishPart(done, error)) return fail(error);
    } else {
        if (!writeSoundtrack(out.wavPath(), o.rate, done.first, done.frames(), error)) return fail(error);
        // Such a format takes a second ffmpeg run, which joins the encoded video and the WAV into
        // the pending file.
        if (row.soundInside) {
            ChildProcess muxer;
            if (!muxer.start(muxArguments({"-i", out.videoPath()}, out.wavPath(), "", out.pendingPath()), false,
                             false, error))
                return fail(error);
            const int muxed = muxer.wait();
            if (interruptSignal()) return interrupted();
            if (muxed != 0) return fail("ffmpeg failed to add the soundtrack (status " + std::to_string(muxed) + ")");
        }
    }
    if (!out.commit(error)) return fail(error);
    // Set only after the commit: any earlier, a display lost meanwhile would end the process with
    // 0 and no finished output.
    decidedStatus = 0;
    if (worker.reportFd < 0)
        std::fprintf(stderr, "velorin-capture: wrote %s (%llu frames, %.3f s, %s%s%s)\n", out.finalPath().c_str(),
                     (unsigned long long)written, seconds, sizeText(o.video).c_str(),
                     done.toShowEnd ? ", to the show's end" : "",
                     segmented ? (", segment " + std::to_string(o.segment.index) + " of " +
                                  std::to_string(o.segment.count))
                                     .c_str()
                               : "");
    return 0;
}

// A part holds the frames and says what they are; the music comes once, at the join.
bool Capture::finishPart(const FrameSpan& frames, std::string& error) {
    // The checksum is read from the current folder, so this relies on record having entered the
    // data folder. The frames are those really written, which can differ from the estimated span.
    const PartDescription part = describePart(o, dataChecksum(), o.segment, frames);
    const std::string text = descriptionText(part);
    if (!formatRow(o.format).folder) {
        ChildProcess muxer;
        if (!muxer.start(muxArguments({"-i", out.videoPath()}, "", text, out.pendingPath()), false, false, error))
            return false;
        const int muxed = muxer.wait();
        // After an interrupt the message stays empty; the caller's fail reports the signal in its
        // place.
        if (muxed != 0 && !interruptSignal()) error = "ffmpeg failed to write the part (status " + std::to_string(muxed) + ")";
        return muxed == 0;
    }
    std::ofstream file(out.pendingPath() + "/" + partDescriptionName);
    file << text << "\n";
    // Closed before the test, because buffered text may fail to reach the disk only at this point.
    file.close();
    if (!file) error = "cannot write the part's description in " + out.pendingPath();
    return bool(file);
}

}  // namespace

int record(const Options& options, const WorkerLink& link) { return Capture(options, link).run(); }

void decideStatus(int status) { decidedStatus = status; }

}  // namespace capture
