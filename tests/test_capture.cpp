// velorin-capture run as a user runs it, its output read back with ffprobe and ffmpeg,
// and one of its frames compared with the show drawn here on the virtual clock.
#include "app/show.h"
#include "capture/segments.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "script/scene.h"
#include "support/gl_context.h"
#include "support/temp_folder.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

const std::string captureProgram = VELORIN_BINARY_DIR "/velorin-capture";
const std::string dataFolder = VELORIN_SOURCE_DIR "/data";

struct Outcome {
    int status = -1;
    std::string errors;  // what it wrote on stderr
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts a program (PATH searched) with its stdout and stderr into files; extra entries
// replace those of the environment. -1 when it cannot be started.
pid_t startProgram(const std::vector<std::string>& argv, const fs::path& outFile, const fs::path& errFile,
                   const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

Outcome finishProgram(pid_t pid, const fs::path& errFile) {
    Outcome run;
    if (pid < 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.errors = readFile(errFile);
    return run;
}

Outcome runProgram(const std::vector<std::string>& argv, const fs::path& outFile, const fs::path& errFile,
                   const std::map<std::string, std::string>& env = {}) {
    return finishProgram(startProgram(argv, outFile, errFile, env), errFile);
}

class Capture : public ::testing::Test {
protected:
    fs::path work;  // the folder the outputs go to; only they should ever appear in it
    fs::path logs;  // the test's own temporary folder, removed when it ends

    void SetUp() override {
        if (!std::getenv("DISPLAY")) CANNOT_RUN("no X display");
        logs = testTempFolder();
        ASSERT_FALSE(logs.empty());
        work = logs / "out";
        fs::create_directory(work);
    }

    Outcome capture(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
        args.insert(args.begin(), {captureProgram, "--data", dataFolder});
        return runProgram(args, logs / "capture.out", logs / "capture.err", env);
    }

    std::string probe(const fs::path& file, const std::string& stream, const std::string& entries) {
        Outcome r = runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                            "stream=" + entries, "-of", "default=noprint_wrappers=1", file.string()},
                           logs / "probe.out", logs / "probe.err");
        EXPECT_EQ(r.status, 0) << r.errors;
        return readFile(logs / "probe.out");
    }

    // A picture file decoded to RGB rows, top row first.
    std::string decodeRgb(const fs::path& picture) {
        Outcome r = runProgram({"ffmpeg", "-v", "error", "-i", picture.string(), "-f", "rawvideo", "-pix_fmt", "rgb24",
                            "-"},
                           logs / "decoded.rgb", logs / "decode.err");
        EXPECT_EQ(r.status, 0) << r.errors;
        return readFile(logs / "decoded.rgb");
    }

    std::vector<std::string> workListing() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string field(const std::string& probed, const std::string& key) {
    std::istringstream in(probed);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// --- The video ---------------------------------------------------------------------

struct VideoCase {
    const char* name;
    std::vector<std::string> args;
    const char* size;
    const char* rate;
    int frames;
    double seconds;
    int barWidth;  // black columns left and right of the picture
};

TEST_F(Capture, ShortCapturesHaveTheAskedSizeRateFramesAndSound) {
    const VideoCase cases[] = {
        {"3 s at 30 fps, 4:3 filling the video", {"--size", "320x240", "--fps", "30", "--duration", "3"},
         "320x240", "30/1", 90, 3.0, 0},
        // Frames 75 to 134 are the ones drawn from 2.5 s to before 4.5 s at 30000/1001.
        {"2 s from 2.5 s at 29.97 fps, pillarboxed",
         {"--size", "400x240", "--fps", "30000/1001", "--start", "2.5", "--duration", "2"},
         "400x240", "30000/1001", 60, 60 * 1.001 / 30, 40},
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path video = work / "v.mp4";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--seed", "3", "--output", video.string()});
        Outcome r = capture(args);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(workListing(), std::vector<std::string>{"v.mp4"}) << "no temporaries left";

        const std::string v = probe(video, "v:0", "codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames");
        EXPECT_EQ(field(v, "codec_name"), "h264");
        EXPECT_EQ(field(v, "width") + "x" + field(v, "height"), c.size);
        EXPECT_EQ(field(v, "pix_fmt"), "yuv420p");
        EXPECT_EQ(field(v, "r_frame_rate"), c.rate);
        EXPECT_EQ(field(v, "nb_read_frames"), std::to_string(c.frames));
        const std::string a = probe(video, "a:0", "codec_name,duration");
        EXPECT_EQ(field(a, "codec_name"), "aac");
        EXPECT_NEAR(std::stod(field(a, "duration")), c.seconds, 0.025) << "the sound is as long as the pictures";

        // The last frame: bars black, the picture lit (static noise covers it by then).
        Outcome last = runProgram({"ffmpeg", "-v", "error", "-sseof", "-0.1", "-i", video.string(), "-update", "1",
                               "-frames:v", "1", (logs / "last.png").string(), "-y"},
                              logs / "x.out", logs / "x.err");
        ASSERT_EQ(last.status, 0) << last.errors;
        const std::string rgb = decodeRgb(logs / "last.png");
        const int width = std::stoi(c.size), height = 240;
        ASSERT_EQ(rgb.size(), size_t(width * height * 3));
        auto brightness = [&](int x0, int x1) {
            double sum = 0;
            for (int y = 0; y < height; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int k = 0; k < 3; ++k) sum += uint8_t(rgb[size_t((y * width + x) * 3 + k)]);
            return sum / (double(x1 - x0) * height * 3);
        };
        if (c.barWidth) {
            EXPECT_LT(brightness(0, c.barWidth - 2), 3.0) << "left bar";
            EXPECT_LT(brightness(width - c.barWidth + 2, width), 3.0) << "right bar";
        }
        EXPECT_GT(brightness(c.barWidth + 2, width - c.barWidth - 2), 20.0) << "the picture";
        fs::remove(video);
    }
}

// In three segments: the last one runs until the show has ended, wherever that is.
TEST_F(Capture, TheVideoEndsWhereTheShowEndsItself) {
    const fs::path video = work / "whole.mp4";
    Outcome r = capture({"--size", "176x132", "--fps", "10", "--seed", "1", "--jobs", "3", "--output", video.string()});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.errors.find("to the show's end; 3 segments"), std::string::npos) << r.errors;
    const std::string v = probe(video, "v:0", "nb_read_frames");
    const uint64_t frames = std::stoull(field(v, "nb_read_frames"));
    // The closing fade runs out just before the script's length of the show, whatever
    // the frame rate.
    const uint64_t byTheScript = capture::firstFrameAt(capture::showLengthNs(), {10, 1});
    EXPECT_LE(frames, byTheScript);
    EXPECT_GE(frames + 2, byTheScript);
    const std::string a = probe(video, "a:0", "duration");
    EXPECT_NEAR(std::stod(field(a, "duration")), frames / 10.0, 0.025);
}

// --- Reproducible output --------------------------------------------------------------

TEST_F(Capture, TheSameSeedGivesTheSameFramesAndSound) {
    auto frames = [&](const std::string& folder, const char* seed, std::map<std::string, std::string> env = {}) {
        Outcome r = capture({"--format", "png", "--size", "320x240", "--fps", "30", "--start", "4", "--duration", "0.5",
                             "--seed", seed, "--output", (work / folder).string()},
                            env);
        EXPECT_EQ(r.status, 0) << r.errors;
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(work / folder)) files[e.path().filename()] = readFile(e.path());
        return files;
    };
    const auto first = frames("a", "7"), second = frames("b", "7"), other = frames("c", "8");
    // With no window system named it renders through the offscreen driver instead.
    const auto headless = frames("d", "7", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_EQ(first.size(), 16u) << "15 frames and music.wav";
    EXPECT_TRUE(first.count("frame-000120.png") && first.count("frame-000134.png"))
        << "frames are numbered by their index in the show";
    EXPECT_TRUE(first == second) << "same seed, same bytes";
    EXPECT_TRUE(first == headless) << "the same frames without a display";
    ASSERT_EQ(other.size(), first.size());
    EXPECT_NE(other.at("frame-000134.png"), first.at("frame-000134.png")) << "the seed reaches the particles";
    EXPECT_EQ(other.at("music.wav"), first.at("music.wav"));
    // 0.5 s of 44.1 kHz stereo 16-bit after a 44-byte header.
    EXPECT_EQ(first.at("music.wav").size(), 44u + 22050u * 4u);
}

// Frames before --start are drawn only as far as later frames need them; the frames
// written must be those of a capture that wrote everything from 0. Starts in the cube
// phase, in the coil phase and while the panels close, one capture from 0 for all.
//
// At 5 frames a second the trail's rate gate opens in every frame; at 60 in one of three,
// and the frames between run with no GL at all.
TEST_F(Capture, ALaterStartWritesTheFramesOfACaptureFromZero) {
    struct Case {
        const char* fps;
        const char* size;
        const char* reference;  // how long the capture from 0 runs
        std::vector<const char*> starts;
        const char* duration;
        int frames;
    };
    const Case cases[] = {{"5", "320x240", "78", {"4", "40", "77"}, "1", 5},
                          {"60", "176x132", "5", {"4.5"}, "0.5", 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fps) + " fps");
        const std::vector<std::string> common = {"--format", "png", "--size", c.size, "--fps", c.fps, "--seed", "9",
                                                 "--jobs", "1"};
        auto run = [&](const std::string& folder, std::vector<std::string> args) {
            args.insert(args.begin(), common.begin(), common.end());
            args.insert(args.end(), {"--output", (work / folder).string()});
            Outcome r = capture(args);
            EXPECT_EQ(r.status, 0) << r.errors;
        };
        const std::string reference = std::string("from-0-") + c.fps;
        run(reference, {"--duration", c.reference});
        for (const char* start : c.starts) {
            SCOPED_TRACE(std::string("from ") + start);
            const std::string folder = std::string(c.fps) + "-" + start;
            run(folder, {"--start", start, "--duration", c.duration});
            int compared = 0;
            for (const auto& e : fs::directory_iterator(work / folder)) {
                const std::string name = e.path().filename();
                if (name == "music.wav") continue;
                EXPECT_EQ(readFile(e.path()), readFile(work / reference / name)) << name;
                ++compared;
            }
            EXPECT_EQ(compared, c.frames);
        }
    }
}

TEST_F(Capture, FrameTimesListEveryFrameAndTheFloorWithoutChangingAFrame) {
    const fs::path times = logs / "times.txt";
    const std::vector<std::string> common = {"--format", "png", "--size", "320x240", "--fps", "10",
                                             "--start", "1", "--duration", "1.5", "--seed", "1"};
    std::vector<std::string> timed = common, plain = common;
    timed.insert(timed.end(), {"--frame-times", times.string(), "--output", (work / "timed").string()});
    plain.insert(plain.end(), {"--output", (work / "plain").string()});
    Outcome r = capture(timed);
    ASSERT_EQ(r.status, 0) << r.errors;
    r = capture(plain);
    ASSERT_EQ(r.status, 0) << r.errors;

    std::istringstream in(readFile(times));
    std::string line;
    uint64_t expected = 0;
    std::vector<uint64_t> floorsBefore;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) continue;
        std::istringstream fields(line);
        uint64_t frame = 0;
        double seconds = -1, renderMs = -1, readMs = -1;
        int written = -1;
        std::string floorMs;
        ASSERT_TRUE(fields >> frame >> seconds >> renderMs >> readMs >> written >> floorMs) << line;
        EXPECT_EQ(frame, expected) << line;
        EXPECT_DOUBLE_EQ(seconds, double(frame) / 10) << line;
        EXPECT_GT(renderMs, 0.0) << line;
        EXPECT_EQ(written, frame >= 10 ? 1 : 0) << line;
        if (!written) {
            EXPECT_EQ(readMs, 0.0) << "frames before --start are not read: " << line;
        }
        if (floorMs != "-") {
            EXPECT_GT(std::stod(floorMs), 0.0) << line;
            floorsBefore.push_back(frame);
        }
        ++expected;
    }
    EXPECT_EQ(expected, 25u) << "ten frames before the start, fifteen written";
    // Once a second, but not before the frames drawn only in the capture square nor the
    // first whole one after them.
    EXPECT_EQ(floorsBefore, std::vector<uint64_t>{20});
    // The floor is drawn in the back buffer before frame 20: the frame is the same.
    int compared = 0;
    for (const auto& e : fs::directory_iterator(work / "plain")) {
        EXPECT_EQ(readFile(e.path()), readFile(work / "timed" / e.path().filename())) << e.path().filename();
        ++compared;
    }
    EXPECT_EQ(compared, 16) << "fifteen frames and music.wav";

    r = capture({"--size", "320x240", "--duration", "1", "--frame-times", (logs / "no" / "times.txt").string(),
                 "--output", (work / "x.mp4").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("cannot write the frame times"), std::string::npos) << r.errors;
    EXPECT_EQ(workListing(), (std::vector<std::string>{"plain", "timed"})) << "nothing left of the failed capture";
}

// --- The captured frame is the show's frame --------------------------------------------

std::vector<int> endings;
void recordEnding(int status) { endings.push_back(status); }

TEST_F(Capture, ACapturedFrameIsTheFrameTheShowDrawsAtThatTime) {
    struct Moment {
        int frame;  // at 30 fps
        const char* what;
    };
    const Moment moments[] = {{180, "6 s: the cube"}, {1080, "36 s: the coil"}};
    // The captures run while the show is drawn here, to keep the test short.
    std::vector<pid_t> captures;
    for (const Moment& m : moments) {
        const std::string start = std::to_string(m.frame / 30);
        captures.push_back(startProgram({captureProgram, "--data", dataFolder, "--format", "png", "--size", "320x240",
                                         "--fps", "30", "--seed", "11", "--start", start, "--duration", "0.01",
                                         "--output", (work / start).string()},
                                        logs / (start + ".out"), logs / (start + ".err")));
    }
    auto finishCaptures = [&] {
        for (size_t i = 0; i < captures.size(); ++i) {
            const std::string start = std::to_string(moments[i].frame / 30);
            const Outcome r = finishProgram(captures[i], logs / (start + ".err"));
            EXPECT_EQ(r.status, 0) << r.errors;
        }
        captures.clear();
    };

    // The same show drawn here: same seed, music started silently at virtual time 0,
    // frame i at i / 30 s.
    TestGlContext gl(320, 240);
    if (!gl.ok()) finishCaptures();
    REQUIRE_GL(gl);
    ASSERT_EQ(chdir(dataFolder.c_str()), 0);
    platform::setProcessEnding(recordEnding);
    startShow(recordingOptions(true, 11));
    ASSERT_TRUE(startShowIn(320, 240));
    int drawn = 0;
    std::vector<std::vector<uint8_t>> drawnHere;
    for (const Moment& m : moments) {
        for (; drawn <= m.frame; ++drawn) {
            platform::setVirtualTime(uint64_t(drawn) * 1000000000ull / 30);
            renderFrame();
        }
        drawnHere.push_back(gl.readBack());
    }
    finishCaptures();
    for (size_t k = 0; k < std::size(moments); ++k) {
        const Moment& m = moments[k];
        SCOPED_TRACE(m.what);
        const std::vector<uint8_t>& here = drawnHere[k];
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", m.frame);
        const std::string png = decodeRgb(work / std::to_string(m.frame / 30) / name);
        ASSERT_EQ(png.size(), here.size());
        int worst = 0, differing = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320 * 3; ++x) {
                const int a = here[size_t((239 - y) * 320 * 3 + x)], b = uint8_t(png[size_t(y * 320 * 3 + x)]);
                worst = std::max(worst, std::abs(a - b));
                differing += a != b;
            }
        EXPECT_LE(worst, 1) << differing << " values differ";
        double sum = 0;
        for (uint8_t v : here) sum += v;
        EXPECT_GT(sum / double(here.size()), 10.0) << "a lit frame, not two black ones";
    }
    EXPECT_TRUE(endings.empty());
    stopShow();
    platform::setProcessEnding(nullptr);
    platform::useVirtualClock(false);
}

// --- Segments ----------------------------------------------------------------------------

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};


// Frame folders of the same frames: every file alike, music.wav included.
void expectSameFolders(const fs::path& a, const fs::path& b, size_t files) {
    size_t compared = 0;
    for (const auto& e : fs::directory_iterator(a)) {
        EXPECT_EQ(readFile(e.path()), readFile(b / e.path().filename())) << e.path().filename();
        ++compared;
    }
    EXPECT_EQ(compared, files);
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(b), fs::directory_iterator())), files);
}

// Two seconds from 10 s at 60 fps (the cube, the particles, the static), in three
// segments of 40 frames side by side and in one process.
const std::vector<std::string> stretch = {"--size", "176x132", "--fps", "60", "--seed", "4", "--start", "10",
                                          "--duration", "2"};

TEST_F(Capture, JobsWriteTheFramesOfOneJob) {
    auto run = [&](const std::string& jobs, const std::vector<std::string>& format, const fs::path& output) {
        std::vector<std::string> args = stretch;
        args.insert(args.end(), format.begin(), format.end());
        args.insert(args.end(), {"--jobs", jobs, "-o", output.string()});
        Outcome r = capture(args);
        EXPECT_EQ(r.status, 0) << r.errors;
        return r.errors;
    };
    run("1", {"--format", "png"}, work / "one");
    const std::string said = run("3", {"--format", "png"}, work / "three");
    EXPECT_NE(said.find("(120 frames, 2.000 s, 176x132; 3 segments side by side)"), std::string::npos) << said;
    expectSameFolders(work / "one", work / "three", 121);

    run("1", {}, work / "one.mp4");
    run("3", {}, work / "three.mp4");
    EXPECT_EQ((std::vector<std::string>{"one", "one.mp4", "three", "three.mp4"}), workListing())
        << "no parts left";
    // Decoded: the same timestamps, and the same pictures up to the first join, except
    // the last few before it: the first part's stream ends there, so x264 ends its run of
    // B-frames (at most 3) early. From the join on each part starts with a keyframe of
    // its own, so x264 chooses frame types and quantisers afresh, and the pictures differ
    // by what encoding changes.
    auto decoded = [&](const fs::path& video, const std::string& stream) {
        Outcome r = runProgram({"ffmpeg", "-v", "error", "-i", video.string(), "-map", stream, "-f", "framemd5", "-"},
                               logs / "md5.out", logs / "md5.err");
        EXPECT_EQ(r.status, 0) << r.errors;
        std::vector<std::pair<std::string, std::string>> frames;  // timestamp, checksum
        std::istringstream in(readFile(logs / "md5.out"));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> fields;
            std::istringstream f(line);
            for (std::string field; std::getline(f, field, ',');) fields.push_back(field);
            if (fields.size() == 6) frames.emplace_back(fields[2], fields[5]);
        }
        return frames;
    };
    const auto one = decoded(work / "one.mp4", "0:v"), three = decoded(work / "three.mp4", "0:v");
    ASSERT_EQ(one.size(), 120u);
    ASSERT_EQ(three.size(), 120u);
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].first, three[i].first) << "frame " << i << "'s time";
        if (i + 3 < 40) {
            EXPECT_EQ(one[i].second, three[i].second) << "frame " << i << ", before the first join";
        }
    }
    EXPECT_EQ(decoded(work / "one.mp4", "0:a"), decoded(work / "three.mp4", "0:a")) << "the music, added once";
    // Against the frames themselves (one/), both videos are as faithful.
    auto meanPsnr = [&](const fs::path& video) {
        const fs::path stats = logs / (video.stem().string() + ".psnr");
        Outcome r = runProgram({"ffmpeg", "-v", "error", "-i", video.string(), "-framerate", "60", "-start_number",
                                "600", "-i", (work / "one" / "frame-%06d.png").string(), "-lavfi",
                                "[1:v]format=yuv420p[truth];[0:v][truth]psnr=stats_file=" + stats.string(), "-f",
                                "null", "-"},
                               logs / "psnr.out", logs / "psnr.err");
        EXPECT_EQ(r.status, 0) << r.errors;
        std::istringstream in(readFile(stats));
        double sum = 0;
        int n = 0;
        for (std::string word; in >> word;)
            if (word.rfind("psnr_avg:", 0) == 0) {
                sum += std::stod(word.substr(9));
                ++n;
            }
        EXPECT_EQ(n, 120);
        return n ? sum / n : 0.0;
    };
    const double alone = meanPsnr(work / "one.mp4"), joined = meanPsnr(work / "three.mp4");
    EXPECT_GT(alone, 25.0);
    EXPECT_NEAR(joined, alone, 0.5) << "dB";
}

// The same segments rendered as a render farm would, one process each through GNU
// parallel, then joined: the frames of one capture.
TEST_F(Capture, SegmentsRunThroughGnuParallelAndJoin) {
    if (runProgram({"parallel", "--version"}, logs / "p.out", logs / "p.err").status != 0)
        CANNOT_RUN("GNU parallel is not installed (Debian package parallel; scripts/setup --test installs it)");
    std::vector<std::string> one = stretch;
    one.insert(one.end(), {"--format", "png", "--jobs", "1", "-o", (work / "one").string()});
    Outcome r = capture(one);
    ASSERT_EQ(r.status, 0) << r.errors;

    fs::create_directory(work / "parts");
    std::vector<std::string> args = {"parallel", "--will-cite", "--halt", "now,fail=1", captureProgram, "--data",
                                     dataFolder};
    args.insert(args.end(), stretch.begin(), stretch.end());
    args.insert(args.end(), {"--format", "png", "--segment", "{}/3", "-o", (work / "parts" / "part-{}").string(),
                             ":::", "1", "2", "3"});
    r = runProgram(args, logs / "parallel.out", logs / "parallel.err");
    ASSERT_EQ(r.status, 0) << r.errors << readFile(logs / "parallel.out");
    r = capture({"--join", (work / "parts" / "part-3").string(), (work / "parts" / "part-1").string(),
                 (work / "parts" / "part-2").string(), "-o", (work / "joined").string()});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.errors.find("joined 3 parts"), std::string::npos) << r.errors;
    expectSameFolders(work / "one", work / "joined", 121);
    EXPECT_TRUE(fs::exists(work / "parts" / "part-2" / "frame-000650.png")) << "the parts stay";
}

// Parts that do not make one whole are refused before anything is written, naming what
// is wrong. Two segments of a short stretch, and copies of them made wrong.
TEST_F(Capture, AJoinRefusesPartsThatDoNotMakeOneWhole) {
    const fs::path parts = logs / "parts";
    fs::create_directory(parts);
    for (const char* k : {"1", "2"}) {
        Outcome r = capture({"--size", "176x132", "--fps", "30", "--seed", "4", "--duration", "0.2", "--format", "png",
                             "--segment", std::string(k) + "/2", "-o", (parts / k).string()});
        ASSERT_EQ(r.status, 0) << r.errors;
    }
    auto copyOf = [&](const char* part, const std::string& name) {
        fs::copy(parts / part, parts / name);
        return (parts / name).string();
    };
    const std::string one = (parts / "1").string(), two = (parts / "2").string();
    const std::string otherSeed = copyOf("2", "seed");
    std::string description = readFile(fs::path(otherSeed) / "part.txt");
    description.replace(description.find("seed=4"), 6, "seed=5");
    std::ofstream(fs::path(otherSeed) / "part.txt") << description;
    const std::string short_ = copyOf("2", "short");
    fs::remove(fs::path(short_) / "frame-000004.png");
    const std::string notAPart = copyOf("2", "plain");
    fs::remove(fs::path(notAPart) / "part.txt");
    fs::create_directories(logs / "other-data" / "imagenes");
    for (const auto& e : fs::directory_iterator(fs::path(dataFolder) / "imagenes"))
        fs::copy(e.path(), logs / "other-data" / "imagenes" / e.path().filename());
    std::ofstream(logs / "other-data" / "velorin.mp3") << "not the music";

    const std::string out = (work / "joined").string();
    const Refusal cases[] = {
        {"another seed", {"--join", one, otherSeed, "-o", out}, 1,
         "does not belong with the other part: it was rendered with --seed 5, the other with --seed 4"},
        {"a segment missing", {"--join", two, "-o", out}, 1, "segment 1 of 2 is missing"},
        {"a segment twice", {"--join", one, two, one, "-o", out}, 1, "segment 1 of 2 is given twice"},
        {"a frame missing", {"--join", one, short_, "-o", out}, 1, "lacks its frame frame-000004.png"},
        {"not a part", {"--join", one, notAPart, "-o", out}, 1, "is not a part of a velorin capture"},
        {"no such part", {"--join", one, (parts / "3").string(), "-o", out}, 1, "cannot read the part"},
        {"the data of another show", {"--join", one, two, "-o", out, "--data", (logs / "other-data").string()}, 1,
         "the parts were rendered from other data than"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = capture(c.args);
        EXPECT_EQ(r.status, c.status) << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("nothing was written"), std::string::npos) << r.errors;
        EXPECT_TRUE(workListing().empty());
    }
}

// --- Where the output may go -------------------------------------------------------------
//
// A regular file or nothing is replaced; the null device takes nothing; anything else at
// the path is refused, and stays as it was. As root the device nodes are made here
// (the numbers of /dev/null, /dev/full and of a loop device that does not exist), so
// that no real device is ever at stake; as another user the real /dev/null and /dev/full
// stand in, which such a user cannot harm.
TEST_F(Capture, AnOutputThatIsNotAFileIsRefusedAndTheNullDeviceTakesNothing) {
    const bool root = geteuid() == 0;
    auto node = [&](const char* name, mode_t kind, unsigned major, unsigned minor, const char* otherwise) {
        if (!root) return fs::path(otherwise);
        const fs::path path = work / name;
        EXPECT_EQ(mknod(path.c_str(), kind | 0666, makedev(major, minor)), 0) << name;
        return path;
    };
    const fs::path null = node("null", S_IFCHR, 1, 3, "/dev/null");
    const fs::path full = node("full", S_IFCHR, 1, 7, "/dev/full");
    const fs::path block = root ? node("block", S_IFBLK, 7, 250, "") : fs::path();
    const fs::path fifo = work / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const fs::path socketPath = work / "socket";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << socketPath;
    std::ofstream(work / "target.mp4") << "mine";
    fs::create_symlink("target.mp4", work / "link.mp4");

    auto kindOf = [](const fs::path& path) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return std::string("nothing");
        return std::to_string(info.st_mode & S_IFMT) + ":" + std::to_string(info.st_rdev);
    };
    const std::vector<std::string> frames = {"--size", "176x132", "--fps", "30", "--duration", "0.2"};
    struct Target {
        const char* name;
        fs::path path;
        std::vector<std::string> more;
        int status;
        const char* message;
    };
    std::vector<Target> targets = {
        {"the null device", null, {}, 0, "rendered 6 frames (0.200 s, 176x132) into"},
        {"the null device, frames", null, {"--format", "png"}, 0, "nothing was kept"},
        {"the null device, two jobs", null, {"--jobs", "2"}, 0, "nothing was kept"},
        {"another character device", full, {}, 1, "it is a character device, not a file"},
        {"a FIFO", fifo, {}, 1, "it is a FIFO (named pipe), not a file"},
        {"a socket", socketPath, {}, 1, "it is a socket, not a file"},
        {"a symbolic link", work / "link.mp4", {}, 1, "it is a symbolic link to target.mp4, not a file"},
        {"a symbolic link, frames", work / "link.mp4", {"--format", "png"}, 1, "it is a symbolic link"},
    };
    if (root) targets.push_back({"a block device", block, {}, 1, "it is a block device, not a file"});
    else std::fprintf(stderr, "(not root: no block device is made to be refused)\n");
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        const std::string before = kindOf(t.path);
        std::vector<std::string> args = frames;
        args.insert(args.end(), t.more.begin(), t.more.end());
        args.insert(args.end(), {"-o", t.path.string()});
        Outcome r = capture(args);
        EXPECT_EQ(r.status, t.status) << r.errors;
        EXPECT_NE(r.errors.find(t.message), std::string::npos) << r.errors;
        EXPECT_EQ(kindOf(t.path), before) << "what was there is still there";
    }
    EXPECT_EQ(readFile(work / "target.mp4"), "mine");
    // Nothing went into the FIFO, and nothing was left beside the targets.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
    close(listening);
    std::vector<std::string> expected = {"fifo", "link.mp4", "socket", "target.mp4"};
    if (root) expected.insert(expected.end(), {"block", "full", "null"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(workListing(), expected);
}

// --- Refusals and failures -------------------------------------------------------------

TEST_F(Capture, UnusableRequestsAreRefusedWithAMessageAndLeaveNothing) {
    fs::create_directory(work / "full");
    std::ofstream(work / "full" / "keep.txt") << "mine";
    fs::create_directory(logs / "empty-data");
    const std::string out = (work / "x.mp4").string();
    const Refusal cases[] = {
        {"zero side", {"--size", "0x240", "-o", out}, 2, "zero side"},
        {"negative size", {"--size", "-320x240", "-o", out}, 2, "not a size"},
        {"unparsable size", {"--size", "320by240", "-o", out}, 2, "not a size"},
        {"odd side for yuv420p", {"--size", "321x240", "-o", out}, 2, "odd side"},
        {"absurdly large", {"--size", "100000x100000", "-o", out}, 2, "too large"},
        {"picture wider than the video", {"--size", "320x240", "--picture", "400x240", "-o", out}, 2,
         "does not fit"},
        {"picture smaller than the trail's square", {"--size", "320x240", "--picture", "100x75", "-o", out}, 2,
         "too small"},
        {"zero frame rate", {"--fps", "0", "-o", out}, 2, "not a frame rate"},
        {"zero denominator", {"--fps", "30/0", "-o", out}, 2, "not a frame rate"},
        {"frame rate out of range", {"--fps", "1/2", "-o", out}, 2, "outside 1 to 1000"},
        {"unknown format", {"--format", "gif", "-o", out}, 2, "neither mp4 nor png"},
        {"bad seconds", {"--duration", "1.2.3", "-o", out}, 2, "not a number of seconds"},
        {"unknown option", {"--colour", "red"}, 2, "unknown option"},
        {"missing folder", {"--size", "320x240", "-o", (work / "no" / "such" / "x.mp4").string()}, 1,
         "does not exist"},
        {"frame folder not empty", {"--format", "png", "--size", "320x240", "-o", (work / "full").string()}, 1,
         "not empty"},
        {"no pictures in the data folder",
         {"--size", "320x240", "--duration", "1", "-o", out, "--data", (logs / "empty-data").string()}, 1,
         "could not start"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = capture(c.args);
        EXPECT_EQ(r.status, c.status) << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_EQ(workListing(), std::vector<std::string>{"full"});
        EXPECT_EQ(readFile(work / "full" / "keep.txt"), "mine");
    }
}

TEST_F(Capture, WithoutFfmpegItSaysSoAndWritesNothing) {
    Outcome r = capture({"--size", "320x240", "--duration", "1", "-o", (work / "x.mp4").string()},
                    {{"PATH", (logs / "nothing-here").string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("ffmpeg was not found"), std::string::npos) << r.errors;
    EXPECT_TRUE(workListing().empty());
}

// Interrupted once it has shown progress, i.e. while frames are going to ffmpeg: in one
// process, and as three side by side (the signal to the capture alone, as kill sends it:
// it passes it on to its workers).
TEST_F(Capture, AnInterruptedCaptureRemovesItsTemporaries) {
    for (const auto& [signal, jobs] : {std::pair{SIGINT, "1"}, std::pair{SIGTERM, "1"}, std::pair{SIGTERM, "3"}}) {
        SCOPED_TRACE(std::string(strsignal(signal)) + ", jobs " + jobs);
        int errPipe[2];
        ASSERT_EQ(pipe(errPipe), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        posix_spawn_file_actions_addclose(&actions, errPipe[0]);
        const std::string output = (work / "x.mp4").string();
        std::vector<std::string> argv = {captureProgram, "--data", dataFolder, "--size", "320x240", "--fps", "30",
                                         "--duration", "60", "--jobs", jobs, "-o", output};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(errPipe[1]);
        // The first progress line comes after a tenth of the frames have been handed over.
        std::string seen;
        char buffer[256];
        ssize_t n = 0;
        while (seen.find("frames") == std::string::npos && (n = read(errPipe[0], buffer, sizeof buffer)) > 0)
            seen.append(buffer, size_t(n));
        ASSERT_NE(seen.find("frames"), std::string::npos) << seen;
        EXPECT_FALSE(workListing().empty()) << "the temporary exists while it runs";
        kill(pid, signal);
        while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0) seen.append(buffer, size_t(n));
        close(errPipe[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << seen;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_NE(seen.find("interrupted"), std::string::npos) << seen;
        EXPECT_TRUE(workListing().empty());
    }
}

// --- Faults from outside -------------------------------------------------------------
//
// The capture stopped, killed or left without its display while it works, as a user or a
// system may do to it. What it is doing is read from /proc: which of its threads wait
// where, its ffmpeg child.

std::string procText(const std::string& path) {
    std::string text = readFile(path);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The fields of /proc/PID/stat after the command's name: state first, then the parent.
std::vector<std::string> statFields(pid_t pid) {
    const std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
    std::vector<std::string> fields;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return fields;
    std::istringstream in(stat.substr(close + 1));
    for (std::string f; in >> f;) fields.push_back(f);
    return fields;
}

std::string commandName(pid_t pid) { return procText("/proc/" + std::to_string(pid) + "/comm"); }

// Alive and not a zombie.
bool running(pid_t pid) {
    const std::vector<std::string> f = statFields(pid);
    return !f.empty() && f[0] != "Z" && f[0] != "X";
}

pid_t childNamed(pid_t parent, const std::string& name) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string entry = e.path().filename();
        if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(entry);
        const std::vector<std::string> f = statFields(pid);
        if (f.size() > 1 && f[1] == std::to_string(parent) && commandName(pid) == name) return pid;
    }
    return -1;
}

// Where each thread of the process sleeps in the kernel, the main thread first.
std::vector<std::string> threadWaits(pid_t pid) {
    std::vector<std::string> waits = {procText("/proc/" + std::to_string(pid) + "/wchan")};
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        if (e.path().filename() != std::to_string(pid)) waits.push_back(procText(e.path() / "wchan"));
    return waits;
}

// Polls until `done` holds; false when it has not within the limit, which is only there
// so that a capture that never reacts fails the test instead of hanging it.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The exit status once it has ended, or -1 (killed then) if it does not end in time.
int exitStatus(pid_t pid) {
    int status = 0;
    if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A capture under way: started, and its ffmpeg taking frames; with --jobs, its workers
// and theirs.
struct Running {
    pid_t capture = -1;
    pid_t encoder = -1;
    std::vector<pid_t> workers;
    std::vector<pid_t> workerEncoders;
};

std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string entry = e.path().filename();
        if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(entry);
        const std::vector<std::string> f = statFields(pid);
        if (f.size() > 1 && f[1] == std::to_string(parent) && commandName(pid) == name) found.push_back(pid);
    }
    return found;
}

class CaptureFaults : public Capture {
protected:
    std::vector<pid_t> encoders;  // stopped ones are woken and killed whatever the test did

    void TearDown() override {
        for (pid_t p : encoders)
            if (running(p) && commandName(p) == "ffmpeg") {
                kill(p, SIGKILL);
                kill(p, SIGCONT);
            }
    }

    // In one process unless the arguments ask for --jobs.
    Running start(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
        const bool jobs = std::find(args.begin(), args.end(), "--jobs") != args.end();
        if (!jobs) args.insert(args.begin(), {"--jobs", "1"});
        args.insert(args.begin(), {captureProgram, "--data", dataFolder});
        Running r;
        r.capture = startProgram(args, logs / "capture.out", logs / "capture.err", env);
        EXPECT_GT(r.capture, 0);
        if (r.capture <= 0) return r;
        // The first progress line comes once a tenth of the frames went to ffmpeg.
        const bool under = waitUntil([&] {
            return readFile(logs / "capture.err").find("frames") != std::string::npos || !running(r.capture);
        });
        EXPECT_TRUE(under && running(r.capture)) << readFile(logs / "capture.err");
        if (jobs) {
            r.workers = childrenNamed(r.capture, "velorin-capture");
            for (pid_t w : r.workers) {
                const pid_t encoder = childNamed(w, "ffmpeg");
                EXPECT_GT(encoder, 0) << "worker " << w << "'s ffmpeg";
                r.workerEncoders.push_back(encoder);
                encoders.push_back(encoder);
            }
            return r;
        }
        r.encoder = childNamed(r.capture, "ffmpeg");
        EXPECT_GT(r.encoder, 0) << "its ffmpeg";
        if (r.encoder > 0) encoders.push_back(r.encoder);
        return r;
    }

    // Stops its ffmpeg as if it had hung, and waits until it is stopped.
    void stall(const Running& r) {
        kill(r.encoder, SIGSTOP);
        EXPECT_TRUE(waitUntil([&] {
            const std::vector<std::string> f = statFields(r.encoder);
            return !f.empty() && f[0] == "T";
        }));
    }
};

TEST_F(CaptureFaults, SigtermEndsACaptureWhoseFfmpegHasStoppedTakingFrames) {
    Running r = start({"--size", "320x240", "--fps", "30", "--duration", "60", "-o", (work / "x.mp4").string()});
    ASSERT_GT(r.encoder, 0);
    stall(r);
    // Until the pipe is full and every frame buffer waits for it: one thread blocked
    // writing, the main thread waiting for a free buffer (twice in a row, as GL's own
    // waits are brief).
    auto stuck = [&] {
        const std::vector<std::string> w = threadWaits(r.capture);
        return w[0].find("futex") != std::string::npos &&
               std::any_of(w.begin() + 1, w.end(),
                           [](const std::string& s) { return s.find("pipe_write") != std::string::npos; });
    };
    ASSERT_TRUE(waitUntil([&] { return stuck() && stuck(); })) << "the capture never waited for ffmpeg";
    kill(r.capture, SIGTERM);
    EXPECT_EQ(exitStatus(r.capture), 128 + SIGTERM) << readFile(logs / "capture.err");
    EXPECT_NE(readFile(logs / "capture.err").find("interrupted"), std::string::npos);
    EXPECT_FALSE(running(r.encoder)) << "its ffmpeg ended with it";
    EXPECT_TRUE(workListing().empty());
}

// One picture is a pipe nobody writes to: opening it blocks.
TEST_F(CaptureFaults, SigtermWhileAPictureBlocksItsOpeningEndsWith143) {
    const fs::path data = logs / "data";
    fs::create_directories(data / "imagenes");
    for (const char* name : {"velorin.mp3", "config.ini"}) fs::create_symlink(fs::path(dataFolder) / name, data / name);
    for (const auto& e : fs::directory_iterator(fs::path(dataFolder) / "imagenes")) {
        const fs::path picture = data / "imagenes" / e.path().filename();
        if (picture.filename() == "kiwi.jpg") ASSERT_EQ(mkfifo(picture.c_str(), 0600), 0);
        else fs::create_symlink(e.path(), picture);
    }
    std::vector<std::string> args = {captureProgram, "--data", data.string(), "--size", "320x240", "--duration", "1",
                                     "-o", (work / "x.mp4").string()};
    const pid_t pid = startProgram(args, logs / "capture.out", logs / "capture.err");
    ASSERT_GT(pid, 0);
    // The kernel's wait for a writer to the pipe, named so since Linux 2.6.
    auto opening = [&] {
        const std::string w = procText("/proc/" + std::to_string(pid) + "/wchan");
        return w.find("wait_for_partner") != std::string::npos || w.find("fifo_open") != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] { return opening() || !running(pid); }));
    if (!running(pid)) {
        // A loader that refuses anything but a plain file never blocks: then it fails at once.
        EXPECT_EQ(exitStatus(pid), 1) << readFile(logs / "capture.err");
    } else {
        kill(pid, SIGTERM);
        EXPECT_EQ(exitStatus(pid), 128 + SIGTERM) << readFile(logs / "capture.err");
        EXPECT_NE(readFile(logs / "capture.err").find("interrupted"), std::string::npos) << readFile(logs / "capture.err");
    }
    EXPECT_TRUE(workListing().empty());
}

// Killed outright, it cannot clean up: its ffmpeg must die with it (even a stopped one),
// and the next capture of the same output removes what it left, and only that.
TEST_F(CaptureFaults, AKilledCaptureTakesItsFfmpegAlongAndTheNextOneClearsItsTemporaries) {
    // The orphaned ffmpeg comes to this process, not to init. Under init its process group
    // would be orphaned with a stopped member, which the kernel ends with SIGHUP: that
    // would hide whether the capture took it along.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Reaper {
        ~Reaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } reaper;
    struct Case {
        const char* output;
        std::vector<std::string> format;
    };
    const Case cases[] = {{"x.mp4", {}}, {"frames", {"--format", "png"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        fs::remove_all(work);
        fs::create_directory(work);
        std::vector<std::string> args = {"--size", "320x240", "--fps", "30", "--duration", "60"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        args.insert(args.end(), {"-o", (work / c.output).string()});
        Running r = start(args);
        ASSERT_GT(r.encoder, 0);
        stall(r);
        kill(r.capture, SIGKILL);
        ASSERT_EQ(exitStatus(r.capture), 128 + SIGKILL);
        EXPECT_EQ(exitStatus(r.encoder), 128 + SIGKILL) << "ffmpeg outlived the capture";
        const std::vector<std::string> left = workListing();
        ASSERT_FALSE(left.empty()) << "the killed capture left its temporaries";

        // Beside them, names that are not a dead capture's temporaries of this output.
        const std::string dead = std::to_string(r.capture), alive = std::to_string(getpid());
        const std::string hidden = std::string(".") + c.output + ".";
        const std::vector<std::string> others = {hidden + alive + ".tmp", hidden + dead + ".log",
                                                 ".other.mp4." + dead + ".tmp", "notes.txt"};
        for (const std::string& name : others) std::ofstream(work / name) << "not the capture's";
        // And something in a dead capture's frame folder that is not a frame.
        const fs::path strayFolder = work / (hidden + dead + ".tmp");
        const bool folder = fs::is_directory(strayFolder);
        if (folder) std::ofstream(strayFolder / "notes.txt") << "mine";

        args = {"--size", "320x240", "--fps", "30", "--duration", "0.2"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        args.insert(args.end(), {"-o", (work / c.output).string()});
        Outcome next = capture(args);
        EXPECT_EQ(next.status, 0) << next.errors;
        EXPECT_NE(next.errors.find("killed"), std::string::npos) << next.errors;
        std::vector<std::string> expected = others;
        expected.push_back(c.output);
        if (folder) expected.push_back(hidden + dead + ".tmp");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(workListing(), expected);
        if (folder) {
            EXPECT_EQ(fs::directory_iterator(strayFolder)->path().filename(), "notes.txt");
            EXPECT_EQ(std::distance(fs::directory_iterator(strayFolder), fs::directory_iterator()), 1)
                << "the frames went, the note stayed";
        }
        for (const std::string& name : others) EXPECT_EQ(readFile(work / name), "not the capture's") << name;
    }
}

// With --jobs: killed outright, it takes its workers and their ffmpegs along, and the
// next capture removes its parts folder; a worker that fails fails the capture, which
// says so and leaves nothing.
TEST_F(CaptureFaults, WorkersEndWithTheirCaptureAndAFailedOneFailsIt) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Reaper {
        ~Reaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } reaper;
    const std::vector<std::string> args = {"--jobs", "3", "--size", "320x240", "--fps", "30", "--duration", "60",
                                           "-o", (work / "x.mp4").string()};
    auto gone = [](pid_t p) { return waitUntil([&] { return !running(p); }); };
    {
        SCOPED_TRACE("the capture killed");
        Running r = start(args);
        ASSERT_EQ(r.workers.size(), 3u);
        for (pid_t e : r.workerEncoders) kill(e, SIGSTOP);
        kill(r.capture, SIGKILL);
        ASSERT_EQ(exitStatus(r.capture), 128 + SIGKILL);
        for (pid_t w : r.workers) EXPECT_EQ(exitStatus(w), 128 + SIGTERM) << "a worker outlived its capture";
        for (pid_t e : r.workerEncoders) EXPECT_TRUE(gone(e)) << "a worker's ffmpeg outlived it";
        const std::string parts = ".x.mp4." + std::to_string(r.capture) + ".parts";
        const std::vector<std::string> left = workListing();
        EXPECT_TRUE(std::find(left.begin(), left.end(), parts) != left.end()) << left.size();
        Outcome next = capture({"--size", "320x240", "--duration", "0.2", "-o", (work / "x.mp4").string()});
        EXPECT_EQ(next.status, 0) << next.errors;
        EXPECT_NE(next.errors.find("removed " + parts), std::string::npos) << next.errors;
        EXPECT_EQ(workListing(), std::vector<std::string>{"x.mp4"});
        fs::remove(work / "x.mp4");
    }
    {
        SCOPED_TRACE("a worker's ffmpeg killed");
        Running r = start(args);
        ASSERT_EQ(r.workers.size(), 3u);
        kill(r.workerEncoders[1], SIGKILL);
        EXPECT_EQ(exitStatus(r.capture), 1);
        const std::string errors = readFile(logs / "capture.err");
        EXPECT_NE(errors.find("ffmpeg"), std::string::npos) << errors;
        EXPECT_NE(errors.find(" of 3 failed; nothing was written"), std::string::npos) << errors;
        for (pid_t p : r.workers) EXPECT_TRUE(gone(p));
        for (pid_t p : r.workerEncoders) EXPECT_TRUE(gone(p));
        EXPECT_TRUE(workListing().empty());
    }
}

// The frames are read back from the GL surface and never need the X server: a capture
// whose server goes away part way still writes the whole video, and that is a success.
TEST_F(CaptureFaults, TheXServerGoingAwayMidCaptureStillGivesTheWholeVideo) {
    // A server of its own, on the first free display, which it names when ready.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, (logs / "xvfb.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> xargs;
    for (std::string& a : argv) xargs.push_back(a.data());
    xargs.push_back(nullptr);
    pid_t server = -1;
    ASSERT_EQ(posix_spawnp(&server, "Xvfb", &actions, nullptr, xargs.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    struct Server {
        pid_t& pid;
        ~Server() {
            if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        }
    } serverGuard{server};
    std::string display;
    char buffer[32];
    ssize_t n;
    while (display.find('\n') == std::string::npos && (n = read(ready[0], buffer, sizeof buffer)) > 0)
        display.append(buffer, size_t(n));
    close(ready[0]);
    ASSERT_NE(display.find('\n'), std::string::npos) << readFile(logs / "xvfb.err");
    display = ":" + display.substr(0, display.find('\n'));

    Running r = start({"--size", "320x240", "--fps", "10", "--duration", "6", "-o", (work / "x.mp4").string()},
                      {{"DISPLAY", display}});
    if (r.encoder <= 0 && r.capture > 0) exitStatus(r.capture);
    ASSERT_GT(r.encoder, 0);
    // Held part way while the server ends.
    stall(r);
    kill(server, SIGTERM);
    ASSERT_EQ(waitpid(server, nullptr, 0), server);
    server = -1;
    kill(r.encoder, SIGCONT);
    EXPECT_EQ(exitStatus(r.capture), 0) << readFile(logs / "capture.err");
    EXPECT_EQ(workListing(), std::vector<std::string>{"x.mp4"});
    EXPECT_EQ(field(probe(work / "x.mp4", "v:0", "nb_read_frames"), "nb_read_frames"), "60");
}

}  // namespace
