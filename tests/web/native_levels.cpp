// The desktop's level meter at given playback positions of a music file, for the page's
// level test (tests/web/page_test.js): the file decoded as playback decodes it, the level
// table fed with every sample, one reading printed per position (sample frames at the
// file's rate). Exit status 1 when the file gives no stream.
#include "sound/sound_decode.h"
#include "sound/sound_tables.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: web_native_levels FILE.mp3 POSITION...\n");
        return 2;
    }
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    if (!sound::decodeWholeFile(argv[1], samples, rate)) {
        std::fprintf(stderr, "web_native_levels: %s gives no stream\n", argv[1]);
        return 1;
    }
    const uint64_t frames = samples.size() / 2;
    sound::LevelTable levels(rate);
    levels.add(samples.data(), size_t(frames));
    for (int i = 2; i < argc; ++i) {
        const uint64_t position = std::strtoull(argv[i], nullptr, 10);
        // As the sound core reads it: nothing from the end of the stream on.
        std::printf("%u\n", position < frames ? levels.reading(position) : 0u);
    }
    return 0;
}
