// Compares the samples another decoder made of an MP3 file (a raw file of interleaved
// stereo s16, as tests/windows/acm_decode writes the Windows build's) with the samples
// the Linux build decodes itself (libmpg123, decodeWholeFile). They match when they have
// the same length, the same alignment (no lag within +-4096 frames lines them up better
// than none) and differ by at most a few steps of rounding in any sample.
//   mp3_samples_match <file.mp3> <other.raw>     exit status 0 when they match
#include "sound/sound_decode.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// Mean absolute difference of the left channel over a window, b shifted by lag frames.
double difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long lag, size_t from,
                  size_t frames) {
    double sum = 0;
    for (size_t i = from; i < from + frames; ++i) sum += std::abs(int(a[2 * i]) - int(b[2 * (i + lag)]));
    return sum / double(frames);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mp3_samples_match <file.mp3> <other.raw>\n");
        return 2;
    }
    std::vector<int16_t> ours;
    uint32_t rate = 0;
    if (!sound::decodeWholeFile(argv[1], ours, rate)) return 2;
    std::vector<int16_t> other;
    if (std::FILE* in = std::fopen(argv[2], "rb")) {
        int16_t chunk[8192];
        size_t got = 0;
        while ((got = std::fread(chunk, sizeof(int16_t), 8192, in)) > 0) other.insert(other.end(), chunk, chunk + got);
        std::fclose(in);
    }
    const size_t frames = ours.size() / 2, otherFrames = other.size() / 2;
    std::printf("libmpg123: %zu frames, other: %zu frames\n", frames, otherFrames);
    if (frames != otherFrames || frames < 3 * 44100) return 1;

    // Alignment: over two seconds of music from the middle, lag 0 must fit best.
    const long kLags = 4096;
    const size_t from = frames / 2, window = 2 * size_t(rate);
    long bestLag = 0;
    double best = difference(ours, other, 0, from, window);
    for (long lag = -kLags; lag <= kLags; ++lag) {
        const double d = difference(ours, other, lag, from, window);
        if (d < best) best = d, bestLag = lag;
    }
    int largest = 0;
    for (size_t i = 0; i < ours.size(); ++i) largest = std::max(largest, std::abs(int(ours[i]) - int(other[i])));
    std::printf("best lag %ld frames (mean difference %.2f), largest sample difference %d\n", bestLag, best, largest);
    return bestLag == 0 && largest <= 4 ? 0 : 1;
}
