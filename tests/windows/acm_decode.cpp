// Decodes an MP3 file as the Windows build plays it (the ACM codec, trimmed) and writes
// the samples raw: interleaved stereo s16, little-endian. Exit status 0 when decoded.
//   acm_decode <file.mp3> <out.raw>
#include "sound/sound_decode.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: acm_decode <file.mp3> <out.raw>\n");
        return 2;
    }
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    if (!sound::decodeWholeFile(argv[1], samples, rate)) {
        std::fprintf(stderr, "acm_decode: %s gives no stream\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(samples.data(), sizeof(int16_t), samples.size(), out) != samples.size()) return 1;
    std::fclose(out);
    std::printf("%u Hz, %zu frames\n", rate, samples.size() / 2);
    return 0;
}
