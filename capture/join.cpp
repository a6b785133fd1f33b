/*
 * Joins rendered parts into one output, driven by what the parts say about themselves. Control
 * runs from joinCommand through planJoin, which reads and orders the parts, to sameData and
 * writeJoin, and ends with the commit of the output. The JoinPlan carries the result of the first
 * step to the others: its parts and paths are parallel lists in segment order. The order of calls
 * matters, because planJoin makes the part paths absolute before joinCommand changes to the data
 * folder, and sameData looks at whatever folder is current.
 */
#include "capture/join.h"

#include "app/show_folders.h"
#include "capture/child_process.h"
#include "capture/ffmpeg_steps.h"
#include "capture/interrupt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace capture {
namespace {

std::string sizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// A file that cannot be opened gives an empty string, not an error, so a folder without its
// description passes readPart and is left to readDescription.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The description a part carries: its folder's part.txt, or its MP4's comment tag.
bool readPart(const std::string& path, std::string& text, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // What is on disk decides how the description is read, since the part's format is known only
    // once that text has been parsed.
    if (S_ISDIR(info.st_mode)) {
        text = readText(fs::path(path) / partDescriptionName);
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "it is neither a file nor a folder";
        return false;
    }
    // The writer options make ffprobe print the bare tag value, without section lines or a key, so
    // the output can go to readDescription as it is.
    int status = -1;
    text = programOutput({"ffprobe", "-v", "error", "-show_entries", "format_tags=comment", "-of",
                          "default=noprint_wrappers=1:nokey=1", path},
                         status);
    if (status != 0) {
        error = status < 0 ? "ffprobe could not be run (Debian package ffmpeg)" : "ffprobe cannot read it";
        return false;
    }
    return true;
}

// Whether a part holds exactly the frames it says, at the size it says.
bool holdsItsFrames(const NamedPart& named, const std::string& path, const Options& o, std::string& error) {
    const FrameSpan& frames = named.part.frames;
    if (formatRow(o.format).folder) {
        // The span is half open: first 240 and end 480 ask for frames 240 to 479. Frames keep
        // their numbers from the whole show, so a later part does not start at 0.
        for (uint64_t i = frames.first; i < frames.end; ++i)
            if (!fs::is_regular_file(fs::path(path) / frameFileName(i))) {
                error = named.name + " lacks its frame " + frameFileName(i);
                return false;
            }
        return true;
    }
    // Counting packets spares decoding the video, and a video packet here stands for one frame.
    int status = -1;
    const std::string probed = programOutput({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                              "-show_entries", "stream=width,height,nb_read_packets", "-of",
                                              "csv=p=0:s=x", path},
                                             status);
    // Built in the shape ffprobe prints with x as separator: 240 frames at 1920x1080 become
    // 1920x1080x240, so one string comparison checks size and count together.
    std::string want = sizeText(o.video) + "x" + std::to_string(frames.frames());
    std::string got = probed.substr(0, probed.find('\n'));
    if (status != 0 || got != want) {
        error = named.name + " does not hold the " + std::to_string(frames.frames()) + " frames of " +
                sizeText(o.video) + " it says (" + (status == 0 ? got : "unreadable") + ")";
        return false;
    }
    return true;
}

// A hard link where the file system allows one, else a copy.
bool placeFrame(const fs::path& from, const fs::path& to, std::string& error) {
    // Both the link and the copy refuse a target that already exists. The message gives the copy's
    // reason, as a failed link alone is no error.
    if (link(from.c_str(), to.c_str()) == 0) return true;
    std::error_code ec;
    if (fs::copy_file(from, to, ec)) return true;
    error = "cannot place " + from.string() + " in " + to.parent_path().string() + ": " + ec.message();
    return false;
}

}  // namespace

// The order in which the parts are named does not matter. On failure the error names the part as
// the user typed it, not by its absolute path.
bool planJoin(const std::vector<std::string>& given, JoinPlan& plan, std::string& error) {
    std::vector<NamedPart> parts;
    std::vector<std::string> paths;
    for (const std::string& name : given) {
        std::error_code ec;
        const std::string path = fs::absolute(name, ec).lexically_normal().string();
        std::string text, why;
        NamedPart named;
        named.name = name;
        if (!readPart(path, text, why)) {
            error = "cannot read the part " + name + ": " + why;
            return false;
        }
        if (!readDescription(text, named.part, why)) {
            error = name + " is not a part of a velorin capture: " + why;
            return false;
        }
        parts.push_back(named);
        paths.push_back(path);
    }
    // Holds indices into parts and paths, so both lists are rearranged alike and stay matched.
    std::vector<size_t> order;
    if (!orderParts(parts, order, error)) return false;
    plan = JoinPlan{};
    for (size_t i : order) {
        plan.parts.push_back(parts[i]);
        plan.paths.push_back(paths[i]);
    }
    if (!optionsOf(plan.parts.front().part, plan.options, error)) {
        error = plan.parts.front().name + ": " + error;
        return false;
    }
    // Valid because the parts are now in order: parts 0 to 240 and 240 to 480 give 0 to 480. Only
    // the last one can tell whether the show's end is reached.
    plan.frames = FrameSpan{plan.parts.front().part.frames.first, plan.parts.back().part.frames.end,
                            plan.parts.back().part.frames.toShowEnd};
    return true;
}

// Must run after the change to the data folder, since the checksum and the folder named in the
// message are those of the current folder.
bool sameData(const JoinPlan& plan, std::string& error) {
    const std::string theirs = setting(plan.parts.front().part, "data");
    const std::string ours = dataChecksum();
    if (theirs == ours) return true;
    std::error_code ec;
    error = "the parts were rendered from other data than " + fs::current_path(ec).string() +
            " holds (its pictures and music have the checksum " + (ours.empty() ? "none" : ours) + ", theirs " +
            theirs + "); name theirs with --data";
    return false;
}

bool writeJoin(const JoinPlan& plan, OutputFiles& out, std::string& error) {
    const Options& o = plan.options;
    // A separate pass over the parts, so that a bad last part is found before the first frame is
    // placed.
    for (size_t i = 0; i < plan.parts.size(); ++i)
        if (!holdsItsFrames(plan.parts[i], plan.paths[i], o, error)) return false;
    if (out.discarding()) return true;
    if (formatRow(o.format).folder) {
        for (size_t i = 0; i < plan.parts.size(); ++i) {
            const FrameSpan& frames = plan.parts[i].part.frames;
            for (uint64_t f = frames.first; f < frames.end; ++f) {
                // Returns with no message of its own; joinCommand's fail looks at the signal first
                // and reports the interruption instead.
                if (interruptSignal()) return false;
                const std::string name = frameFileName(f);
                if (!placeFrame(fs::path(plan.paths[i]) / name, fs::path(out.pendingPath()) / name, error))
                    return false;
            }
        }
        return writeSoundtrack(out.wavPath(), o.rate, plan.frames.first, plan.frames.frames(), error);
    }
    // Differences of frame times, so rounding cannot pile up: for parts 0 to 100 and 100 to 200
    // the time of frame 100 cancels out, and the sum is exactly that from frame 0 to frame 200.
    std::vector<uint64_t> durations;
    for (const NamedPart& p : plan.parts)
        durations.push_back(frameTime(p.part.frames.end, o.rate) - frameTime(p.part.frames.first, o.rate));
    std::ofstream list(out.listPath());
    list << concatList(plan.paths, durations);
    // Closed before the test so that a failed flush shows in the stream's state, and so that
    // ffmpeg finds the whole list.
    list.close();
    if (!list) {
        error = "cannot write " + out.listPath();
        return false;
    }
    if (!writeSoundtrack(out.wavPath(), o.rate, plan.frames.first, plan.frames.frames(), error)) return false;
    ChildProcess muxer;
    // The concat demuxer refuses absolute paths unless told -safe 0, and the plan's paths are
    // absolute.
    if (!muxer.start(muxArguments({"-f", "concat", "-safe", "0", "-i", out.listPath()}, out.wavPath(), "",
                                  out.pendingPath()),
                     false, false, error))
        return false;
    const int muxed = muxer.wait();
    if (muxed != 0 && !interruptSignal()) error = "ffmpeg failed to join the parts (status " + std::to_string(muxed) + ")";
    return muxed == 0;
}

int joinCommand(const Options& given) {
    // An interrupt outranks whatever message the failing step left: SIGINT (2) gives status 130
    // and SIGTERM (15) gives 143; other failures give 1.
    auto fail = [](const std::string& message) {
        if (interruptSignal()) {
            std::fprintf(stderr, "velorin-capture: interrupted by signal %d; nothing was written\n", interruptSignal());
            return 128 + interruptSignal();
        }
        std::fprintf(stderr, "velorin-capture: %s\n", message.c_str());
        return 1;
    };
    std::string error;
    if (!programRuns({"ffmpeg", "-hide_banner", "-loglevel", "error", "-version"}))
        return fail("ffmpeg was not found on the PATH (Debian package ffmpeg); nothing was written");
    JoinPlan plan;
    if (!planJoin(given.parts, plan, error)) return fail(error + "; nothing was written");
    OutputFiles out;
    // Comes after planJoin because the format, and with it the default name, is read from the
    // parts.
    if (!out.prepare(given.output.empty() ? formatRow(plan.options.format).defaultOutput : given.output,
                     plan.options.format, error))
        return fail(error);
    for (const std::string& name : out.staleRemoved())
        std::fprintf(stderr, "velorin-capture: removed %s, left by a capture that was killed\n", name.c_str());
    // A named folder that cannot be entered ends the join; enterDataFolder is the fallback only
    // when none was named.
    if (!given.dataFolder.empty() && chdir(given.dataFolder.c_str()) != 0)
        return fail("cannot enter the data folder " + given.dataFolder);
    if (given.dataFolder.empty()) enterDataFolder();
    if (!sameData(plan, error)) return fail(error + "; nothing was written");
    if (!writeJoin(plan, out, error)) return fail(error + "; nothing was written");
    if (!out.commit(error)) return fail(error);
    const Options& o = plan.options;
    const double seconds =
        double(frameTime(plan.frames.end, o.rate) - frameTime(plan.frames.first, o.rate)) / double(nanosecondsPerSecond);
    std::fprintf(stderr, "velorin-capture: %s %zu parts%s%s (%llu frames, %.3f s, %s%s)\n",
                 out.discarding() ? "checked" : "joined", plan.parts.size(), out.discarding() ? "" : " into ",
                 out.discarding() ? ": nothing was kept" : out.finalPath().c_str(),
                 (unsigned long long)plan.frames.frames(), seconds, sizeText(o.video).c_str(),
                 plan.frames.toShowEnd ? ", to the show's end" : "");
    return 0;
}

}  // namespace capture
