// music_sync MP3 RECORDING.raw [FROM TO]: how closely a recording of the music follows
// the MP3.
//
// The recording is raw interleaved stereo s16 at the MP3's rate, taken from a sound
// server's monitor while a program played the MP3 (it may start before the music or
// inside it, and end after it). Both are reduced to loudness envelopes (the RMS of 20 ms
// of the mono mix, every millisecond); the recording's envelope is then matched against
// the MP3's 5 s at a time, each window at the lag (the time from the start of the MP3 to
// where the recording holds it) where the two correlate best, on what the recording holds
// of the window when that is half of it or more.
//
// Prints one line per window: its start in the MP3, the best lag in ms and the
// correlation there; then a summary line:
//   windows N  least-correlation C  first-lag A  last-lag B  lag-spread S  music-span M  heard-span H
// first-lag and last-lag are the median lags of the windows in the first and the last
// 10 s of the music; lag-spread is the largest lag less the smallest. music-span and
// heard-span are the seconds from the first to the last audible moment of the MP3 and of
// the recording: music played at the wrong speed is heard for longer or shorter, however
// many gaps a struggling sound server leaves in it. Windows where the
// MP3 is nearly silent are left out. Exit status 2 when a file cannot be read.
//
// With FROM and TO (ms), the recording holds a part of the music only (say from where a
// sound server came back on): the music is looked for in it at a lag between FROM and
// TO alone, the windows it does not hold are left out rather than counted as unheard,
// and first-lag and last-lag are those of the first and the last 10 s compared.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound/sound_decode.h"

namespace {

constexpr int kWindowMs = 5000;
constexpr int kEnvelopeMs = 20;
constexpr long kSearchMs = 200;
constexpr long kWideSearchMs = 20000;
constexpr long kCoarseMs = 10;

// The RMS of the mono mix over [i, i + 20) ms, for every whole millisecond i.
std::vector<double> envelope(const std::vector<int16_t>& stereo, uint32_t rate) {
    const size_t frames = stereo.size() / 2;
    std::vector<double> squares(frames + 1, 0.0);  // running sum
    for (size_t f = 0; f < frames; ++f) {
        const double mono = (double(stereo[2 * f]) + double(stereo[2 * f + 1])) / 2.0;
        squares[f + 1] = squares[f] + mono * mono;
    }
    const size_t span = size_t(rate) * kEnvelopeMs / 1000;
    std::vector<double> out;
    for (size_t ms = 0;; ++ms) {
        const size_t start = ms * rate / 1000;
        if (start + span > frames) break;
        out.push_back(std::sqrt((squares[start + span] - squares[start]) / double(span)));
    }
    return out;
}

double correlation(const double* a, const double* b, size_t n) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    if (saa <= 0 || sbb <= 0) return 0;
    return sab / std::sqrt(saa * sbb);
}

// The part of the MP3's window at `start` that the recording holds at `lag`: the first of
// its milliseconds there and how many. A recording may begin or end inside a window (the
// music's first moments are not heard when the program places the music where its clock
// already is, and the recorder may start late); half a window or more is compared, less
// is not.
struct Overlap {
    size_t skip = 0;
    size_t length = 0;
};
Overlap overlap(size_t heardMs, size_t start, long lag) {
    const long from = std::max(0L, -(lag + long(start)));
    const long to = std::min(long(kWindowMs), long(heardMs) - (lag + long(start)));
    if (to - from < kWindowMs / 2) return {};
    return {size_t(from), size_t(to - from)};
}

double windowCorrelation(const std::vector<double>& music, const std::vector<double>& heard, size_t start, long lag) {
    const Overlap o = overlap(heard.size(), start, lag);
    if (o.length == 0) return -2.0;
    return correlation(&music[start + o.skip], &heard[size_t(lag + long(start)) + o.skip], o.length);
}

// The lag in [from, to] at which the recording best matches the MP3's window at `start`.
std::pair<long, double> bestLag(const std::vector<double>& music, const std::vector<double>& heard, size_t start,
                                long from, long to) {
    // -2 when the recording reaches none of them.
    std::pair<long, double> best{from, -2.0};
    for (long lag = from; lag <= to; ++lag) {
        const double c = windowCorrelation(music, heard, start, lag);
        if (c > best.second) best = {lag, c};
    }
    return best;
}

// music[i] against heard[i + lag], over every `step`-th millisecond both have; -2 when
// they have less than `least` milliseconds in common.
double wholeCorrelation(const std::vector<double>& music, const std::vector<double>& heard, long lag, long step,
                        long least) {
    const long begin = std::max(0L, -lag);
    const long end = std::min(long(music.size()), long(heard.size()) - lag);
    if (end - begin < least) return -2.0;
    std::vector<double> a, b;
    for (long i = begin; i < end; i += step) {
        a.push_back(music[size_t(i)]);
        b.push_back(heard[size_t(i + lag)]);
    }
    return correlation(a.data(), b.data(), a.size());
}

// The lag in [from, to] at which the whole of the two correlates best, over at least
// `least` milliseconds in common: found on every tenth millisecond first, then to the
// millisecond around it.
long wholeLag(const std::vector<double>& music, const std::vector<double>& heard, long from, long to, long least) {
    long best = from;
    double bestScore = -2.0;
    for (long lag = from; lag <= to; lag += kCoarseMs) {
        const double c = wholeCorrelation(music, heard, lag, kCoarseMs, least);
        if (c > bestScore) {
            bestScore = c;
            best = lag;
        }
    }
    const long around = best;
    bestScore = -2.0;
    for (long lag = around - kCoarseMs; lag <= around + kCoarseMs; ++lag) {
        const double c = wholeCorrelation(music, heard, lag, 1, least);
        if (c > bestScore) {
            bestScore = c;
            best = lag;
        }
    }
    return best;
}

double median(std::vector<long> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? double(v[v.size() / 2]) : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

// Seconds from the first to the last millisecond whose envelope is above `floor`.
double audibleSpan(const std::vector<double>& envelope, double floor) {
    const auto first = std::find_if(envelope.begin(), envelope.end(), [&](double e) { return e > floor; });
    const auto last = std::find_if(envelope.rbegin(), envelope.rend(), [&](double e) { return e > floor; });
    if (first == envelope.end()) return 0.0;
    return double((envelope.rend() - last) - (first - envelope.begin())) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: music_sync MP3 RECORDING.raw [FROM TO]\n");
        return 2;
    }
    const bool part = argc == 5;
    const long from = part ? std::atol(argv[3]) : -kWideSearchMs;
    const long to = part ? std::atol(argv[4]) : kWideSearchMs;
    if (from > to) {
        std::fprintf(stderr, "music_sync: FROM is after TO\n");
        return 2;
    }
    std::vector<int16_t> music;
    uint32_t rate = 0;
    if (!sound::decodeWholeFile(argv[1], music, rate)) {
        std::fprintf(stderr, "music_sync: cannot decode %s\n", argv[1]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[2], "rb");
    if (!file) {
        std::fprintf(stderr, "music_sync: cannot read %s\n", argv[2]);
        return 2;
    }
    std::vector<int16_t> recording;
    int16_t buffer[8192];
    size_t got = 0;
    while ((got = std::fread(buffer, sizeof(int16_t), 8192, file)) > 0) recording.insert(recording.end(), buffer, buffer + got);
    std::fclose(file);

    const std::vector<double> musicEnvelope = envelope(music, rate);
    const std::vector<double> heardEnvelope = envelope(recording, rate);
    if (musicEnvelope.size() < 2 * kWindowMs || heardEnvelope.size() < kWindowMs) {
        std::fprintf(stderr, "music_sync: too short to compare\n");
        return 2;
    }
    // Loud enough to compare: a window whose envelope varies at all.
    double loudest = 0;
    for (double e : musicEnvelope) loudest = std::max(loudest, e);
    auto audible = [&](size_t start) {
        double sum = 0;
        for (size_t i = start; i < start + kWindowMs; ++i) sum += musicEnvelope[i];
        return sum / kWindowMs > loudest * 0.02;
    };

    // Where the music is in the recording: the lag at which the two envelopes correlate
    // best over all they have in common (at least half the music), looked for within 20 s
    // either way. Over the whole music, not its opening: the music repeats itself bar after
    // bar, so its first windows match nearly as well a bar or two away, and where the
    // recording's sound begins says little when the music's quiet opening was not heard
    // (a program that places the music where its clock already is when its first buffer
    // is heard leaves out what came before; the lag is then negative when the recorder
    // started late). Only the right lag matches where one part of the music gives way to
    // the next.
    size_t first = 0;
    while (first + kWindowMs <= musicEnvelope.size() && !audible(first)) first += kWindowMs;
    // A part is looked for over all of it that is in the music, the whole over half the
    // music at least.
    const long least = part ? long(std::min(heardEnvelope.size(), musicEnvelope.size())) / 2
                            : long(musicEnvelope.size()) / 2;
    const long anchor = wholeLag(musicEnvelope, heardEnvelope, from, to, least);

    // Each window is looked for near where the one before it was found: the music repeats
    // itself every bar, so a search much wider than a beat could find the bar before.
    std::vector<long> lags;
    std::vector<size_t> starts;
    double leastCorrelation = 1.0;
    const size_t musicMs = musicEnvelope.size();
    long previous = anchor;
    for (size_t start = first; start + kWindowMs <= musicMs; start += kWindowMs) {
        if (!audible(start)) continue;
        const auto [lag, c] = bestLag(musicEnvelope, heardEnvelope, start, previous - kSearchMs, previous + kSearchMs);
        if (c < -1.0) {
            // The recording does not reach this window: unheard, unless only a part of the
            // music was recorded.
            std::printf("window %6.1f s  not in the recording\n", start / 1000.0);
            if (!part) leastCorrelation = 0.0;
            continue;
        }
        previous = lag;
        std::printf("window %6.1f s  lag %6ld ms  correlation %.3f\n", start / 1000.0, lag, c);
        lags.push_back(lag);
        starts.push_back(start);
        leastCorrelation = std::min(leastCorrelation, c);
    }
    if (lags.empty()) {
        std::fprintf(stderr, "music_sync: nothing audible to compare\n");
        return 2;
    }
    // The first and the last 10 s: of the music, or of the part compared.
    const size_t firstMs = part ? starts.front() : first;
    const size_t endMs = part ? starts.back() + kWindowMs : musicMs;
    std::vector<long> firstLags, lastLags;
    for (size_t i = 0; i < lags.size(); ++i) {
        if (starts[i] < firstMs + 10000) firstLags.push_back(lags[i]);
        if (starts[i] + kWindowMs + 10000 > endMs) lastLags.push_back(lags[i]);
    }
    const auto [low, high] = std::minmax_element(lags.begin(), lags.end());
    std::printf("windows %zu  least-correlation %.3f  first-lag %.1f  last-lag %.1f  lag-spread %ld  music-span %.2f  "
                "heard-span %.2f\n",
                lags.size(), leastCorrelation, median(firstLags), median(lastLags), *high - *low,
                audibleSpan(musicEnvelope, loudest * 0.02), audibleSpan(heardEnvelope, loudest * 0.02));
    return 0;
}
