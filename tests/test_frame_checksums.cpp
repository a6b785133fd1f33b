// The show's pictures, held fixed: every frame it draws over both phases and the
// closing, 30 a second with a fixed seed on the virtual clock, against checksums
// recorded from the show's own rendering. Each checksum covers all the frames from the
// one before it up to a moment, so a change that moves a single bit of a single frame
// anywhere fails here, and the failure says between which moments; a change that only
// makes the drawing cheaper does not.
//
// The checksums are those of one renderer (Mesa's llvmpipe as Debian 12 ships it):
// another GL implementation may round differently in its last bit, so on a renderer
// without recorded checksums the test says loudly which renderer it found and cannot
// run (support/cannot_run.h: skipped, or in CI, where the renderer is the one they were
// recorded on, failed), as without a GL display. Every frame must also leave GL without
// an error.
#include "app/show.h"
#include "effects/particles.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "script/frame_script.h"
#include "script/scene.h"
#include "support/gl_context.h"
#include "timing/frame_timer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t framesPerSecond = 30;
constexpr unsigned seed = 5;

struct Moment {
    uint64_t second;
    uint64_t checksum;
};

struct Recording {
    const char* renderer;  // the prefix of GL_RENDERER they were recorded on
    std::vector<Moment> moments;
};

constexpr uint64_t fnvOffset = 0xcbf29ce484222325ull;

// 64-bit FNV-1a, carried on over each frame's RGB rows, bottom row first.
uint64_t checksum(uint64_t h, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Up to seconds 1 (black), 3 (the panels opening), 10 and 30 (the cube), 40 and 60 (the
// coil), 77 (the panels closing) and 85 (the closing's end picture), each up to and with
// the first frame of its second, from the frame after the moment before.
const Recording recordings[] = {
    {"llvmpipe (LLVM 15.0.6, 256 bits)",
     {{1, 0x3d03b0bcba18e325ull},
      {3, 0x5635378078d2588eull},
      {10, 0xc49d066bb7ec1174ull},
      {30, 0xa78c7ee423fe7d0aull},
      {40, 0xf38d732d01da1794ull},
      {60, 0x6b0da24a17ea44baull},
      {77, 0x5038d63b66921c32ull},
      {85, 0xc44738e8dda787a6ull}}},
};

std::vector<int> endings;
void recordEnding(int status) { endings.push_back(status); }

std::string hex(GLenum value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x", unsigned(value));
    return text;
}

TEST(FrameChecksums, EveryFrameOfBothPhasesIsTheRecordedOne) {
    TestGlContext gl(640, 480);
    if (!gl.ok()) CANNOT_RUN("no GL display available");
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Said for the runs on a driver limited to an older GL, which check that they got it.
    std::printf("renderer %s, OpenGL %s\n", renderer.c_str(), reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    const Recording* recording = nullptr;
    for (const Recording& r : recordings)
        if (renderer.rfind(r.renderer, 0) == 0) recording = &r;
    if (!recording) {
        std::string known;
        for (const Recording& r : recordings) known += std::string(known.empty() ? "" : ", ") + "\"" + r.renderer + "\"";
        CANNOT_RUN("the renderer here is \"" + renderer + "\"; the checksums were recorded on " + known);
    }

    ASSERT_EQ(chdir(VELORIN_SOURCE_DIR "/data"), 0);
    platform::setProcessEnding(recordEnding);
    // What a fresh process starts from, whatever ran before in this one.
    script = {};
    frameClocks.lastOpenTime = 0.0f;
    fountain.spinAngle = 0.0f;
    fountain.emitterPhase = 0.0f;
    startShow(recordingOptions(true, seed));
    ASSERT_TRUE(startShowIn(640, 480));

    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "after setting up the show";
    int framesWithErrors = 0;
    std::string firstError;
    std::string found;
    const uint64_t last = recording->moments.back().second * framesPerSecond;
    size_t next = 0;
    uint64_t sum = fnvOffset;
    for (uint64_t frame = 0; frame <= last; ++frame) {
        platform::setVirtualTime(frame * 1000000000ull / framesPerSecond);
        renderFrame();
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            if (framesWithErrors++ == 0) firstError = "GL error 0x" + hex(error) + " after frame " + std::to_string(frame);
            while (glGetError() != GL_NO_ERROR) {
            }
        }
        sum = checksum(sum, gl.readBack());
        const Moment& m = recording->moments[next];
        if (frame != m.second * framesPerSecond) continue;
        char line[64];
        std::snprintf(line, sizeof line, "{%" PRIu64 ", 0x%016" PRIx64 "ull},\n", m.second, sum);
        found += line;
        EXPECT_EQ(sum, m.checksum) << "second " << m.second;
        if (sum != m.checksum) gl.writePpm("second-" + std::to_string(m.second) + ".ppm");
        sum = fnvOffset;
        ++next;
    }
    EXPECT_EQ(framesWithErrors, 0) << "frames that left a GL error; the first: " << firstError;
    EXPECT_TRUE(endings.empty());
    if (HasFailure()) std::printf("checksums found on %s:\n%s", renderer.c_str(), found.c_str());
    stopShow();
    platform::setProcessEnding(nullptr);
    platform::useVirtualClock(false);
}

}  // namespace
