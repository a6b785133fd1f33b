// The show's pictures, held fixed: the frames it draws at a set of moments of both
// phases, with a fixed seed on the virtual clock, against checksums recorded from the
// show's own rendering. Any change to the drawing code that moves a single bit of a
// single frame fails here; a change that only makes the drawing cheaper does not.
//
// The checksums are those of one renderer (Mesa's llvmpipe as Debian 12 ships it):
// another GL implementation may round differently in its last bit, so on a renderer
// without recorded checksums the test says which renderer it found and is skipped.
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

// 64-bit FNV-1a over the frame's RGB rows, bottom row first.
uint64_t checksum(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Seconds 1 (black), 3 (the panels opening), 10 and 30 (the cube), 40 and 60 (the coil),
// 77 (the panels closing) and 85 (the closing's end picture), each the first frame of
// its second.
const Recording recordings[] = {
    {"llvmpipe (LLVM 15.0.6, 256 bits)",
     {{1, 0x4bd87a07a4536325ull},
      {3, 0x2343ac4a8dbfb8feull},
      {10, 0xe5491dc04f1ce92dull},
      {30, 0xbf693a897c69b5caull},
      {40, 0xa7580ce375f011cfull},
      {60, 0x175dbe1ee6bdc43cull},
      {77, 0x0566475d212902eeull},
      {85, 0x52d9cc3d309b54efull}}},
};

std::vector<int> endings;
void recordEnding(int status) { endings.push_back(status); }

TEST(FrameChecksums, FramesOfBothPhasesAreTheRecordedOnes) {
    TestGlContext gl(640, 480);
    REQUIRE_GL(gl);
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const Recording* recording = nullptr;
    for (const Recording& r : recordings)
        if (renderer.rfind(r.renderer, 0) == 0) recording = &r;
    if (!recording) GTEST_SKIP() << "no checksums recorded for the renderer \"" << renderer << "\"";

    ASSERT_EQ(chdir(VELORIN_SOURCE_DIR "/data"), 0);
    platform::setProcessEnding(recordEnding);
    // What a fresh process starts from, whatever ran before in this one.
    script = {};
    lastOpenTime = 0.0f;
    spinAngle = 0.0f;
    emitterPhase = 0.0f;
    startShow(recordingOptions(true, seed));
    ASSERT_TRUE(startShowIn(640, 480));

    std::string found;
    const uint64_t last = recording->moments.back().second * framesPerSecond;
    size_t next = 0;
    for (uint64_t frame = 0; frame <= last; ++frame) {
        platform::setVirtualTime(frame * 1000000000ull / framesPerSecond);
        renderFrame();
        const Moment& m = recording->moments[next];
        if (frame != m.second * framesPerSecond) continue;
        const uint64_t sum = checksum(gl.readBack());
        char line[64];
        std::snprintf(line, sizeof line, "{%" PRIu64 ", 0x%016" PRIx64 "ull},\n", m.second, sum);
        found += line;
        EXPECT_EQ(sum, m.checksum) << "second " << m.second;
        if (sum != m.checksum) gl.writePpm("second-" + std::to_string(m.second) + ".ppm");
        ++next;
    }
    EXPECT_TRUE(endings.empty());
    if (HasFailure()) std::printf("checksums found on %s:\n%s", renderer.c_str(), found.c_str());
    stopShow();
    platform::setProcessEnding(nullptr);
    platform::useVirtualClock(false);
}

}  // namespace
