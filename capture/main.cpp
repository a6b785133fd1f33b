// velorin-capture: the show rendered frame by frame on the virtual clock into a video.
//
// Every frame is drawn, however long it takes: frame i at exactly i * D / N seconds of
// the show, from a scene initialised at 0 with the music started at 0, so the pictures
// land on the sound that drives them just as they do on screen. The show ends the video
// itself, through its own closing (endProcess(0)), as it ends on screen.
#include "app/show.h"
#include "app/show_folders.h"
#include "audio/music_player.h"
#include "audio/wav_file.h"
#include "capture/child_process.h"
#include "capture/display_lost.h"
#include "capture/frame_pipe.h"
#include "capture/frame_times.h"
#include "capture/interrupt.h"
#include "capture/options.h"
#include "capture/output_files.h"
#include "capture/progress.h"
#include "capture/render_target.h"
#include "capture/unseen_frames.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "platform/sound_decode.h"
#include "script/scene.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace capture;

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t nanosecondsPerSecond = 1000000000ull;
// Where the show's closing fade runs out at any frame rate (its steps scale with the
// frame time); only the progress estimate uses it.
constexpr uint64_t showLengthNs = 97340000000ull;
// A show that has not ended by now never will: better an error than an endless file.
constexpr uint64_t giveUpNs = 600 * nanosecondsPerSecond;

uint64_t frameTime(uint64_t index, FrameRate rate) {
    return uint64_t(Wide(index) * rate.den * nanosecondsPerSecond / rate.num);
}

// The first frame drawn at or after t.
uint64_t firstFrameAt(uint64_t t, FrameRate rate) {
    const Wide perFrame = Wide(rate.den) * nanosecondsPerSecond;
    return uint64_t((Wide(t) * rate.num + perFrame - 1) / perFrame);
}

uint64_t sampleAtFrame(uint64_t index, FrameRate rate, uint32_t sampleRate) {
    return uint64_t(Wide(index) * rate.den * sampleRate / rate.num);
}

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

std::vector<std::string> encoderArguments(const Options& o, const OutputFiles& out, uint64_t firstIndex) {
    std::string filters = "vflip";
    if (o.picture.width != o.video.width || o.picture.height != o.video.height)
        filters += ",pad=" + std::to_string(o.video.width) + ":" + std::to_string(o.video.height) + ":" +
                   std::to_string((o.video.width - o.picture.width) / 2) + ":" +
                   std::to_string((o.video.height - o.picture.height) / 2) + ":color=black";
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24",
                                     "-video_size", sizeText(o.picture),
                                     "-framerate", std::to_string(o.rate.num) + "/" + std::to_string(o.rate.den),
                                     "-i", "pipe:0"};
    if (o.format == Format::Png) {
        args.insert(args.end(), {"-vf", filters, "-c:v", "png", "-f", "image2", "-start_number",
                                 std::to_string(firstIndex), out.framePattern()});
    } else {
        // Converted with the HD matrix and tagged so, which is what players assume at HD sizes.
        filters += ",scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
        args.insert(args.end(), {"-vf", filters, "-c:v", "libx264", "-preset", o.preset, "-crf", std::to_string(o.crf),
                                 "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                 "-color_trc", "bt709", "-color_range", "tv", "-f", "mp4", out.videoPath()});
    }
    return args;
}

std::vector<std::string> muxArguments(const OutputFiles& out) {
    return {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
            "-i", out.videoPath(), "-i", out.wavPath(),
            "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
            "-movflags", "+faststart", "-f", "mp4", out.pendingPath()};
}

class Capture {
public:
    explicit Capture(const Options& options) : o(options) {}
    ~Capture() { running = nullptr; }
    // The whole capture. Whichever way it ends, every thread it started has ended when
    // it returns: the sound's and GL's, as well as the frame pipe's.
    int run();

private:
    int record();
    int fail(const std::string& message) {
        // A step cut short by the interrupt (a picture whose opening blocked, a wait for
        // ffmpeg) fails because of it: that is what to report.
        if (interruptSignal()) return interrupted();
        if (progress) progress->abandon();
        std::fprintf(stderr, "velorin-capture: %s\n", message.c_str());
        return 1;
    }
    int interrupted() {
        if (progress) progress->abandon();
        const int s = interruptSignal();
        std::fprintf(stderr, "velorin-capture: interrupted by signal %d; nothing was written\n", s);
        return 128 + s;
    }
    bool writeSoundtrack(uint64_t firstIndex, uint64_t frames, std::string& error);
    static void displayLost();

    static Capture* running;  // the one displayLost ends
    const Options& o;
    bool showStarted = false;
    RenderTarget target;
    OutputFiles out;
    FrameTimes frameTimes;
    std::unique_ptr<Progress> progress;
};

Capture* Capture::running = nullptr;
// The exit status once the output has its final name (or main has the result): the X
// display going away after that, as the window is closed, changes nothing.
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
    if (c) c->out.discard();
    _exit(status);
}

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
    if (!programRuns({"ffmpeg", "-hide_banner", "-loglevel", "error", "-version"}))
        return fail("ffmpeg was not found on the PATH (Debian package ffmpeg); nothing was written");
    if (!out.prepare(o.output.empty() ? defaultOutput(o.format) : o.output, o.format, error)) return fail(error);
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
    if (endingStatus >= 0)
        return fail("the show could not start (status " + std::to_string(endingStatus) +
                    "); run in its data folder or name it with --data");
    if (!started) return fail("the show could not start in this GL context (no display lists or no system font)");

    const uint64_t firstIndex = firstFrameAt(o.startNs, o.rate);
    ChildProcess encoder;
    if (!encoder.start(encoderArguments(o, out, firstIndex), true, false, error)) return fail(error);

    const uint64_t endNs = o.durationNs ? o.startNs + o.durationNs : UINT64_MAX;
    const bool showDecides = endNs >= showLengthNs;
    const uint64_t expectedEnd = showDecides ? showLengthNs : endNs;
    // Counted in frames rendered, those before --start included; they are much quicker
    // than the written ones, so the time left reads short while they are rendered.
    progress = std::make_unique<Progress>(firstFrameAt(expectedEnd, o.rate), showDecides);

    uint64_t written = 0, rendered = 0;
    const uint64_t floorEvery = std::max<uint64_t>(1, (o.rate.num + o.rate.den / 2) / o.rate.den);
    {
        FramePipe pipe(encoder.input(), size_t(o.picture.width) * size_t(o.picture.height) * 3);
        UnseenFrames unseen;
        for (uint64_t i = 0;; ++i) {
            if (interruptSignal() || pipe.failed()) break;
            const uint64_t t = frameTime(i, o.rate);
            if (t >= endNs) break;
            if (t >= giveUpNs) {
                encoder.stop();
                pipe.finish();
                return fail("the show did not end by itself within " + std::to_string(giveUpNs / nanosecondsPerSecond) +
                            " s");
            }
            platform::setVirtualTime(t);
            // Frames before the start are not written: only what they hand on to later
            // frames is drawn.
            const bool writing = i >= firstIndex;
            // The floor, about once a second, just before a frame that clears the whole view.
            double floorMs = -1;
            if (frameTimes.on() && writing && (i > firstIndex || firstIndex == 0) && i % floorEvery == 0)
                floorMs = timeFloor(o.picture.width, o.picture.height, (i / floorEvery) % 2 == 0);
            const auto began = std::chrono::steady_clock::now();
            if (writing) renderFrame();
            else unseen.draw(i + 1 == firstIndex);
            // The frame in which the show ends itself is never presented on screen either.
            if (endingStatus >= 0) break;
            if (unseen.failed()) {
                encoder.stop();
                pipe.finish();
                return fail("a frame before --start took the trail's snapshot unforeseen; nothing was written");
            }
            rendered = i + 1;
            std::chrono::steady_clock::time_point drawn, read;
            if (frameTimes.on()) {
                target.finish();
                drawn = std::chrono::steady_clock::now();
            }
            if (writing) {
                uint8_t* frame = pipe.acquire();
                if (!frame) break;  // interrupted while ffmpeg took no frame
                target.read(frame);
                pipe.submit(frame);
                ++written;
            }
            if (frameTimes.on()) {
                read = std::chrono::steady_clock::now();
                using Ms = std::chrono::duration<double, std::milli>;
                frameTimes.add(i, double(t) / 1e9, Ms(drawn - began).count(), writing ? Ms(read - drawn).count() : 0.0,
                               writing, floorMs);
            }
            progress->update(rendered);
        }
        if (interruptSignal()) {
            encoder.stop();
            pipe.finish();
            return interrupted();
        }
        if (!pipe.finish()) {
            encoder.stop();
            return fail("ffmpeg stopped taking frames; nothing was written");
        }
    }
    encoder.closeInput();
    const int encoded = encoder.wait();
    if (interruptSignal()) return interrupted();
    if (encoded != 0) return fail("ffmpeg failed to encode the frames (status " + std::to_string(encoded) + ")");
    if (endingStatus > 0) return fail("the show ended with status " + std::to_string(endingStatus));
    if (written == 0) return fail("no frame to write: the show ends before --start");
    if (!frameTimes.close(error)) return fail(error);
    progress->finish(rendered);
    progress.reset();

    if (!writeSoundtrack(firstIndex, written, error)) return fail(error);
    if (o.format == Format::Mp4) {
        ChildProcess muxer;
        if (!muxer.start(muxArguments(out), false, false, error)) return fail(error);
        const int muxed = muxer.wait();
        if (interruptSignal()) return interrupted();
        if (muxed != 0) return fail("ffmpeg failed to add the soundtrack (status " + std::to_string(muxed) + ")");
    }
    if (!out.commit(error)) return fail(error);
    decidedStatus = 0;

    const double seconds = double(frameTime(firstIndex + written, o.rate) - frameTime(firstIndex, o.rate)) / 1e9;
    std::fprintf(stderr, "velorin-capture: wrote %s (%llu frames, %.3f s, %s%s)\n", out.finalPath().c_str(),
                 (unsigned long long)written, seconds, sizeText(o.video).c_str(),
                 endingStatus == 0 ? ", to the show's end" : "");
    return 0;
}

// Exactly as long as the frames: sample s of frame i's start is i * D * rate / N.
bool Capture::writeSoundtrack(uint64_t firstIndex, uint64_t frames, std::string& error) {
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    if (!platform::sound::decodeWholeFile(musicFile, samples, rate)) rate = 44100;  // silence
    const uint64_t first = sampleAtFrame(firstIndex, o.rate, rate);
    const uint64_t end = sampleAtFrame(firstIndex + frames, o.rate, rate);
    return ::writeWav(out.wavPath(), samples, rate, first, end - first, error);
}

}  // namespace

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
    decidedStatus = Capture(options).run();
    return decidedStatus;
}
