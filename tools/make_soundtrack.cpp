// make_soundtrack: synthesises the show's music, data/velorin.mp3.
//
//   make_soundtrack OUT.wav              writes the music as 44.1 kHz stereo 16-bit WAV
//   make_soundtrack OUT.wav OUT.mp3      the same, then encodes it: lame --quiet -V 4 OUT.wav OUT.mp3
//   make_soundtrack --levels FILE.mp3    for each second, the share of 20 ms windows whose
//                                        level (musicLevel) reads 86 or more: loud
//
// To make the show's file again, from the build folder:
//   tools/make_soundtrack /tmp/velorin.wav ../main/data/velorin.mp3
// lame is needed only for that, never to build or run the show.
//
// Everything is deterministic: the only randomness is the noise of the drums, from a
// fixed-seed generator, so the same build writes the same WAV every time.
//
// The music follows the show's timeline, in seconds: near silence to 2, a build up to 9,
// a groove that is loud on the beats and dips between them, a strong accent exactly at
// 25 (the start of a bar: at 120 BPM with bar 0 at 1 s, bar 12 begins at 25 s), a
// quieter breakdown from 49 to 57, a climax to 79, a fill to 81, a calm close, and a fade
// from 89 to silence at 97. Key of A minor: Am F C G, the breakdown Dm Am F E.
#include "audio/wav_file.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound/sound_decode.h"

// Builds the whole piece in memory, then writes it out. The arrangement walks the bars and calls
// instruments that add samples into three shared stereo buses, while each kick also records its
// start frame. Only after all the notes are placed does mixing begin: the kick list becomes a gain
// curve for the tonal bus, the send bus runs through echo and room, and the sum is faded, limited
// and turned into 16-bit samples. A separate mode decodes a finished file and prints how loud it
// reads over time.
extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 100.0;
// 4,410,000 frames. Bar 47, the last, ends at 97 s, so about three seconds of silence follow the
// fade. Every bus and mixing loop is sized by this constant.
constexpr size_t kFrames = size_t(kSeconds * kRate);
constexpr double kPi = 3.14159265358979323846;
constexpr double kBeat = 0.5;  // 120 BPM
constexpr double kBar = 4 * kBeat;
constexpr double kGridStart = 1.0;  // bar 0: bar 12 then begins at 25 s, the accent
constexpr double kAccentSecond = 25.0;
// Bar times are exact in binary here, so the equality holds without rounding. A change of tempo or
// grid start that moves bar 12 off the accent stops the build.
static_assert(kGridStart + 12 * kBar == kAccentSecond);

double barTime(int bar) { return kGridStart + bar * kBar; }
// Takes a fractional note number so that callers can detune: 69 gives 440 Hz, 33 gives 55 Hz, and
// 0.08 is eight cents.
double hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }
// Rounds to the nearest frame. The time must not be negative, because the result is unsigned; the
// earliest note in the arrangement starts at 0.4 s.
size_t frameAt(double seconds) { return size_t(std::lround(seconds * kRate)); }

// splitmix64: a fixed seed gives the same noise on every run.
class Noise {
public:
    explicit Noise(uint64_t seed) : state_(seed) {}
    double next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits fill a double's mantissa exactly, and scaling by 2/2^53 less 1 gives
        // values from -1 up to but not including 1.
        return double(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    uint64_t state_;
};

// State-variable filter (trapezoidal), good for swept cutoffs.
class Filter {
public:
    struct Out {
        double low, band, high;
    };
    void tune(double cutoff, double q) {
        // The tangent grows without bound as the cutoff nears half the sample rate, so the clamp
        // stops at 0.45 of it. Tuning changes the coefficients and leaves the two state values
        // alone, which lets a note sweep its cutoff while it sounds.
        const double g = std::tan(kPi * std::clamp(cutoff, 20.0, 0.45 * kRate) / kRate);
        k_ = 1.0 / q;
        a1_ = 1.0 / (1.0 + g * (g + k_));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }
    Out run(double v0) {
        // Solves both integrators for the current sample in one go, with no one-sample delay in
        // the feedback. The order matters: both outputs are computed from the old states before
        // either state is updated.
        const double v3 = v0 - ic2_;
        const double v1 = a1_ * ic1_ + a2_ * v3;
        const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2 * v1 - ic1_;
        ic2_ = 2 * v2 - ic2_;
        // The high output is what remains of the input, so low + k_ * band + high always adds up
        // to v0.
        return {v2, v1, v0 - k_ * v1 - v2};
    }

private:
    // With the a-coefficients at zero the low and band outputs stay silent, so tune must come
    // before the first run.
    double k_ = 1, a1_ = 0, a2_ = 0, a3_ = 0, ic1_ = 0, ic2_ = 0;
};

// Saw with polyBLEP edges: bright without the aliasing whine of a naive ramp.
class Saw {
public:
    Saw(double frequency, double phase) : phase_(phase), step_(frequency / kRate) {}
    double next() {
        const double t = phase_;
        phase_ += step_;
        // One subtraction is enough as long as the frequency stays below the sample rate and the
        // starting phase lies in 0 to 1.
        if (phase_ >= 1) phase_ -= 1;
        return 2 * t - 1 - blep(t);
    }

private:
    // Returns a correction for the one sample on each side of the wrap and zero elsewhere. Just
    // after the wrap, t = 0 gives -1, so next returns 2*0 - 1 + 1 = 0; just before it, the value
    // nears 1 and the output again nears 0. The jump from 1 to -1 thus becomes a short slope
    // through zero.
    double blep(double t) const {
        if (t < step_) {
            t /= step_;
            return t + t - t * t - 1;
        }
        if (t > 1 - step_) {
            t = (t - 1) / step_;
            return t * t + t + t + 1;
        }
        return 0;
    }
    double phase_, step_;
};

// Holds two full-length buffers of doubles, about 70 MB per bus. Instruments add to what is there,
// so notes may overlap freely.
struct Bus {
    std::vector<double> l = std::vector<double>(kFrames, 0.0);
    std::vector<double> r = std::vector<double>(kFrames, 0.0);
    void add(size_t i, double left, double right) {
        // Tails that run past the end of the piece are dropped here, which is why the instruments
        // need no length check of their own.
        if (i >= kFrames) return;
        l[i] += left;
        r[i] += right;
    }
};

// Equal-power pan, -1 left to 1 right.
std::array<double, 2> pan(double p) {
    // Maps -1..1 to an angle of 0 to a quarter turn. The squares of the two gains add up to 1; the
    // centre gives about 0.707 on each side.
    const double a = (p + 1) * kPi / 4;
    return {std::cos(a), std::sin(a)};
}

struct Song {
    Bus drums;  // not ducked
    Bus music;  // ducked by the kick
    Bus send;   // into the echo and the room
    // Start frames of all kicks, written by kick and read by duckByKick. Two kicks may share a
    // frame, as they do at the accent.
    std::vector<size_t> kicks;
    // One generator serves every drum, so adding, removing or reordering a drum hit changes the
    // noise of all the hits after it.
    Noise noise{0x76656C6F72696Eull};
};

// ---- drums -------------------------------------------------------------------------

void kick(Song& s, double at, double gain) {
    const size_t start = frameAt(at);
    s.kicks.push_back(start);
    double phase = 0;
    for (size_t n = 0; n < size_t(0.45 * kRate); ++n) {
        const double t = double(n) / kRate;
        // The pitch falls from 164 Hz towards 44 Hz with a 30 ms time constant. Because the
        // frequency changes, the phase is accumulated sample by sample; multiplying the current
        // frequency by t would bend the pitch wrongly.
        phase += (44.0 + 120.0 * std::exp(-t / 0.03)) / kRate;
        const double body = std::sin(2 * kPi * phase) * std::exp(-t / 0.11) * std::min(1.0, t / 0.0015);
        const double click = s.noise.next() * std::exp(-t / 0.002) * 0.25;
        // Dividing by tanh(1.8) makes an input of 1 come out at exactly the given gain, so the
        // saturation changes the shape and not the nominal peak.
        const double v = gain * std::tanh(1.8 * (body + click)) / std::tanh(1.8);
        s.drums.add(start + n, v, v);
    }
}

void clap(Song& s, double at, double gain, double tail = 0.11) {
    const size_t start = frameAt(at);
    Filter f;
    f.tune(1400, 1.3);
    for (size_t n = 0; n < size_t(0.5 * kRate); ++n) {
        const double t = double(n) / kRate;
        // The remainder restarts the decay at 0, 11 and 22 ms, giving three quick bursts, and the
        // gate closes at 33 ms. The next line starts the long tail at 22 ms, together with the
        // third burst.
        double env = std::exp(-std::fmod(t, 0.011) / 0.004) * (t < 0.033 ? 1.0 : 0.0);
        if (t >= 0.022) env = std::max(env, std::exp(-(t - 0.022) / tail));
        const double body = std::sin(2 * kPi * 190 * t) * std::exp(-t / 0.04) * 0.4;
        const double v = gain * (f.run(s.noise.next()).band * 2.2 * env + body);
        s.drums.add(start + n, v * 0.95, v);
        if (n % 3 == 0) s.send.add(start + n, v * 0.25, v * 0.25);
    }
}

void hat(Song& s, double at, double gain, double decay, double p) {
    const size_t start = frameAt(at);
    const auto g = pan(p);
    Filter f;
    f.tune(8500, 0.9);
    // Seven time constants leave less than a thousandth of the level, so the cut at the end is
    // inaudible. A decay of 0.02 s renders 0.14 s.
    for (size_t n = 0; n < size_t(decay * 7 * kRate); ++n) {
        const double t = double(n) / kRate;
        const double v = gain * f.run(s.noise.next()).high * std::exp(-t / decay);
        s.drums.add(start + n, v * g[0], v * g[1]);
    }
}

void crash(Song& s, double at, double gain) {
    const size_t start = frameAt(at);
    // Each side has its own filter and its own noise draws, so the two channels are unrelated and
    // the crash sounds wide.
    Filter fl, fr;
    fl.tune(5200, 0.7);
    fr.tune(5600, 0.7);
    for (size_t n = 0; n < size_t(6.0 * kRate); ++n) {
        const double t = double(n) / kRate;
        const double env = gain * std::exp(-t / 1.1) * std::min(1.0, t / 0.001);
        s.drums.add(start + n, fl.run(s.noise.next()).high * env, fr.run(s.noise.next()).high * env);
    }
}

// ---- tones -------------------------------------------------------------------------

void bass(Song& s, double at, double length, double midi, double gain, double brightness = 1.0) {
    const size_t start = frameAt(at);
    Saw a(hz(midi), 0.0), b(hz(midi) * 1.003, 0.5);
    Filter f;
    const size_t total = size_t((length + 0.05) * kRate);
    for (size_t n = 0; n < total; ++n) {
        const double t = double(n) / kRate;
        // Retuning costs a tangent, so the sweep moves once per 16 frames, about 0.36 ms. Frame 0
        // is included, so the filter is tuned before its first sample. At brightness 1 the cutoff
        // falls from 1560 Hz towards 160 Hz.
        if (n % 16 == 0) f.tune(160 + 1400 * brightness * std::exp(-t / 0.07), 1.4);
        // The 12 ms release starts at the note's length; the extra 0.05 s in the total gives it
        // about four time constants to die away.
        const double env = std::min(1.0, t / 0.003) * (t < length ? 1.0 : std::exp(-(t - length) / 0.012));
        // A plain sine at the note's own pitch bypasses the filter, so the weight of the note
        // stays while the sweep closes.
        const double sub = std::sin(2 * kPi * hz(midi) * t);
        const double v = gain * env * (f.run(0.5 * (a.next() + b.next())).low + 0.6 * sub);
        s.music.add(start + n, v, v);
    }
}

void pluck(Song& s, double at, double midi, double gain, double p, double brightness) {
    const size_t start = frameAt(at);
    const auto g = pan(p);
    Saw a(hz(midi), 0.0), b(hz(midi) * 1.004, 0.3);
    Filter f;
    for (size_t n = 0; n < size_t(0.5 * kRate); ++n) {
        const double t = double(n) / kRate;
        if (n % 16 == 0) f.tune(500 + 4200 * brightness * std::exp(-t / 0.09), 1.1);
        const double v = gain * f.run(a.next() + 0.6 * b.next()).low * std::exp(-t / 0.16) * std::min(1.0, t / 0.002);
        s.music.add(start + n, v * g[0], v * g[1]);
        // The echo gets 35% of the pluck at the same pan. The send is taken before ducking, so the
        // echoes are not pulled down by the kick.
        s.send.add(start + n, v * 0.35 * g[0], v * 0.35 * g[1]);
    }
}

void lead(Song& s, double at, double length, double midi, double gain, double p) {
    const size_t start = frameAt(at);
    const auto g = pan(p);
    // Three detuned saws with different starting phases beat slowly against each other and do not
    // all jump on the same sample.
    Saw a(hz(midi), 0.0), b(hz(midi) * 1.006, 0.25), c(hz(midi) * 0.995, 0.6);
    Filter f;
    f.tune(2600, 0.9);
    const size_t total = size_t((length + 0.3) * kRate);
    for (size_t n = 0; n < total; ++n) {
        const double t = double(n) / kRate;
        const double attack = std::min(1.0, t / 0.012);
        const double sustain = 0.65 + 0.35 * std::exp(-t / 0.15);
        const double release = t < length ? 1.0 : std::exp(-(t - length) / 0.08);
        const double v = gain * attack * sustain * release * f.run(a.next() + b.next() + c.next()).low / 2.0;
        s.music.add(start + n, v * g[0], v * g[1]);
        s.send.add(start + n, v * 0.5 * g[0], v * 0.5 * g[1]);
    }
}

void pad(Song& s, double at, double length, const std::vector<int>& chord, double gain, double cutoff = 1300,
         double attack = 0.5) {
    const size_t start = frameAt(at);
    // The release outlasts the stated length by 1.2 s, so a pad held for one bar overlaps the
    // start of the next bar's chord.
    const size_t total = size_t((length + 1.2) * kRate);
    int voice = 0;
    for (const int midi : chord) {
        // Two voices to each side, slightly detuned, so the chord breathes in stereo.
        for (const double detune : {-0.08, -0.03, 0.03, 0.08}) {
            const double p = detune < 0 ? -0.6 : 0.6;
            const auto g = pan(p);
            ++voice;
            // Each oscillator starts at its own phase, 0.13 further on than the last and wrapped
            // to stay below 1: the eighth starts at 0.04. The level is not divided by the chord's
            // size, so more notes make a louder pad.
            Saw osc(hz(midi + detune), std::fmod(0.13 * voice, 1.0));
            Filter f;
            f.tune(cutoff, 0.8);
            for (size_t n = 0; n < total; ++n) {
                const double t = double(n) / kRate;
                const double env = std::min(1.0, t / attack) * (t < length ? 1.0 : std::exp(-(t - length) / 0.45));
                const double v = gain * env * f.run(osc.next()).low * 0.25;
                s.music.add(start + n, v * g[0], v * g[1]);
                if (n % 2 == 0) s.send.add(start + n, v * 0.3 * g[0], v * 0.3 * g[1]);
            }
        }
    }
}

// ---- the arrangement ---------------------------------------------------------------

struct Chord {
    std::vector<int> notes;  // pad voicing
    int root;                // bass
};
const Chord kAm{{57, 60, 64}, 33}, kF{{57, 60, 65}, 29}, kC{{55, 60, 64}, 36}, kG{{55, 59, 62}, 31},
    kDm{{57, 62, 65}, 38}, kE{{56, 59, 64}, 28};
const Chord* const kMain[4] = {&kAm, &kF, &kC, &kG};
const Chord* const kBreak[4] = {&kDm, &kAm, &kF, &kE};

enum class Part { Intro, Build, GrooveA, GrooveB, Breakdown, Climax, Fill, Calm, Outro };

// The tests run in ascending order and each relies on the ones before it. A bar starts at 1 + 2 *
// bar seconds, so bar 24 opens the breakdown at 49 s and bar 39 the fill at 79 s. GrooveA is used
// twice, for bars 4-11 and 20-23.
Part partOf(int bar) {
    if (bar < 1) return Part::Intro;
    if (bar < 4) return Part::Build;
    if (bar < 12) return Part::GrooveA;
    if (bar < 20) return Part::GrooveB;
    if (bar < 24) return Part::GrooveA;
    if (bar < 28) return Part::Breakdown;
    if (bar < 39) return Part::Climax;
    if (bar < 40) return Part::Fill;
    if (bar < 44) return Part::Calm;
    return Part::Outro;
}

// The lead's tune over one pass of Am F C G: bar, beat, length in beats, note.
struct Note {
    int bar;
    double beat, beats;
    int midi;
};
const std::vector<Note> kTune = {
    {0, 0, 1.5, 76}, {0, 1.5, 0.5, 74}, {0, 2, 1, 72}, {0, 3, 0.5, 71}, {0, 3.5, 0.5, 72},
    {1, 0, 3, 69},   {1, 3, 1, 72},
    {2, 0, 1.5, 67}, {2, 1.5, 0.5, 69}, {2, 2, 1, 72}, {2, 3, 1, 76},
    {3, 0, 3, 74},   {3, 3, 1, 71},
    {4, 0, 1.5, 76}, {4, 1.5, 0.5, 79}, {4, 2, 1, 81}, {4, 3, 0.5, 79}, {4, 3.5, 0.5, 76},
    {5, 0, 2, 77},   {5, 2, 1, 76},     {5, 3, 1, 72},
    {6, 0, 1.5, 76}, {6, 1.5, 0.5, 74}, {6, 2, 1, 72}, {6, 3, 1, 74},
    {7, 0, 2, 71},   {7, 2, 1, 74},     {7, 3, 1, 76},
};

void arpeggio(Song& s, int bar, const Chord& c, double gain, double brightness, int steps = 16) {
    // Reads the first three chord notes, so a chord needs at least three. They are raised an
    // octave, with the first also raised two: A minor gives 69, 72, 76, 81.
    const int up[4] = {c.notes[0] + 12, c.notes[1] + 12, c.notes[2] + 12, c.notes[0] + 24};
    const int order[8] = {0, 1, 2, 3, 2, 1, 0, 2};
    for (int i = 0; i < steps; ++i)
        pluck(s, barTime(bar) + i * kBeat / 4, up[order[i % 8]], gain * (i % 4 == 0 ? 1.0 : 0.8),
              i % 2 ? 0.35 : -0.35, brightness);
}

void tune(Song& s, int bar, int tunePass, double gain) {
    // The tune has two halves of four bars; the pass picks the half and the song bar the place in
    // it. Bar 17 in pass 1 plays the notes marked bar 5. The halves line up with the chords
    // because both use the bar modulo 4.
    for (const Note& n : kTune)
        if (n.bar / 4 == tunePass % 2 && n.bar % 4 == (bar % 4))
            lead(s, barTime(bar) + n.beat * kBeat, n.beats * kBeat * 0.92, n.midi, gain, 0.1);
}

void groove(Song& s, int bar, const Chord& c, bool full) {
    const double t0 = barTime(bar);
    for (int beat = 0; beat < 4; ++beat) {
        const double t = t0 + beat * kBeat;
        kick(s, t, 0.62);
        // Beats count from 0, so the claps fall on the second and fourth beat.
        if (beat % 2 == 1) clap(s, t, 0.34);
        hat(s, t + kBeat / 2, full ? 0.1 : 0.08, full ? 0.09 : 0.035, 0.3);
        hat(s, t + kBeat / 4, 0.035, 0.02, -0.4);
        hat(s, t + 3 * kBeat / 4, 0.035, 0.02, -0.4);
        // Off-beat bass: the kick takes the beat, the bass the half-beat between.
        bass(s, t + kBeat / 2, kBeat * 0.3, c.root + (beat == 3 ? 12 : 0), 0.16);
    }
}

void arrange(Song& s) {
    for (int bar = 0; bar < 48; ++bar) {
        const double t0 = barTime(bar);
        const Chord& c = *kMain[bar % 4];
        const Chord& b = *kBreak[bar % 4];
        switch (partOf(bar)) {
        case Part::Intro:
            // Starts 0.6 s before the bar, at 0.4 s, and is lengthened by the same amount so that
            // it still holds until bar 1.
            pad(s, t0 - 0.6, kBar + 0.6, c.notes, 0.05, 700, 1.6);
            break;
        case Part::Build: {
            const double rise = (bar - 1) / 3.0;  // 0 .. 2/3 over the three bars
            pad(s, t0, kBar, c.notes, 0.08 + 0.06 * rise, 900 + 900 * rise);
            arpeggio(s, bar, c, 0.06 + 0.05 * rise, 0.15 + 0.5 * rise);
            for (int i = 0; i < 16; ++i) hat(s, t0 + i * kBeat / 4, 0.025 + 0.05 * rise, 0.02, i % 2 ? 0.3 : -0.3);
            if (bar >= 2)
                for (int beat = 0; beat < 4; beat += (bar == 2 ? 2 : 1)) kick(s, t0 + beat * kBeat, 0.35 + 0.2 * rise);
            if (bar == 3)  // a roll into the groove, 8ths then 16ths
                for (int i = 8; i < 16; ++i) clap(s, t0 + i * kBeat / 4, 0.1 + 0.02 * (i - 8), 0.05);
            break;
        }
        case Part::GrooveA:
            groove(s, bar, c, false);
            arpeggio(s, bar, c, 0.045, 0.7);
            // Adds the pad from bar 8 on, so the first four groove bars are thinner; the return at
            // bars 20-23 has it throughout.
            if (bar >= 8) pad(s, t0, kBar, c.notes, 0.035, 1100);
            break;
        case Part::GrooveB:
            if (bar == 12) {
                // The accent at 25 s: crash, a deeper kick and the whole chord at once.
                crash(s, t0, 0.35);
                // Sounds together with the groove's own first kick on the same frame, so the two
                // add up. The ducking is not doubled, since it depends on the time since the
                // latest kick and not on how many there were.
                kick(s, t0, 0.8);
                pad(s, t0, 1.2, {45, 57, 60, 64, 69, 72}, 0.25, 3200, 0.004);
                bass(s, t0, 0.5, c.root, 0.3, 1.6);
            }
            groove(s, bar, c, true);
            arpeggio(s, bar, c, 0.04, 0.8);
            pad(s, t0, kBar, c.notes, 0.04, 1300);
            tune(s, bar, (bar - 12) / 4, 0.07);
            break;
        case Part::Breakdown:
            pad(s, t0, kBar, b.notes, 0.16, 1500, 0.8);
            // No kick is placed in the breakdown, so the ducking fades out and the held bass and
            // pad sound at full level.
            bass(s, t0, kBar * 0.9, b.root + 12, 0.06, 0.2);
            arpeggio(s, bar, b, 0.05, 0.35 + 0.1 * (bar - 24));
            if (bar == 27)  // the roll that brings the climax in
                for (int i = 0; i < 16; ++i) clap(s, t0 + i * kBeat / 4, 0.06 + 0.016 * i, 0.04);
            break;
        case Part::Climax:
            if (bar == 28) crash(s, t0, 0.25);
            groove(s, bar, c, true);
            arpeggio(s, bar, c, 0.045, 1.0);
            pad(s, t0, kBar, c.notes, 0.045, 1600);
            // The added 1 makes the climax open with the second, higher half of the tune; bars
            // 32-35 play the first half, then the second returns.
            tune(s, bar, (bar - 28) / 4 + 1, 0.075);
            break;
        case Part::Fill:
            for (int beat = 0; beat < 2; ++beat) kick(s, t0 + beat * kBeat, 0.6);
            // Six claps with falling gain, 0.3 to 0.175. The last two sixteenths of the bar stay
            // empty before the calm close.
            for (int i = 8; i < 14; ++i) clap(s, t0 + i * kBeat / 4, 0.3 - 0.025 * (i - 8), 0.05);
            pad(s, t0, kBar, c.notes, 0.08, 1400);
            bass(s, t0, kBeat * 0.9, c.root, 0.2);
            bass(s, t0 + kBeat, kBeat * 0.9, c.root, 0.18);
            break;
        case Part::Calm:
        case Part::Outro: {
            const bool last = bar >= 46;
            const Chord& chord = last ? kAm : c;
            // One held chord covers the last two bars and runs on to 99 s, past the end of the
            // fade, so its release is never heard. From here on the harmony stays on A minor
            // instead of following the four-chord cycle.
            if (bar == 46) pad(s, t0, 2 * kBar + 2.0, kAm.notes, 0.1, 1000, 0.6);
            if (!last) pad(s, t0, kBar, chord.notes, 0.1, 1100, 0.6);
            if (bar < 46) bass(s, t0, kBar * 0.95, chord.root + 12, 0.05, 0.2);
            arpeggio(s, bar, chord, 0.045, 0.4, last ? 8 : 16);
            if (bar < 44)
                for (int beat = 0; beat < 4; ++beat) hat(s, t0 + beat * kBeat + kBeat / 2, 0.04, 0.03, 0.3);
            if (bar < 42) tune(s, bar, 0, 0.045);
            break;
        }
        }
    }
}

// ---- mixing ------------------------------------------------------------------------

// The sidechain: the tonal parts duck under each kick and come back before the off-beat.
std::vector<double> duckByKick(const std::vector<size_t>& kicks) {
    std::vector<double> gain(kFrames, 1.0);
    // Works on a sorted copy, so the result does not depend on the order in which the arrangement
    // placed its kicks.
    std::vector<size_t> sorted = kicks;
    std::sort(sorted.begin(), sorted.end());
    size_t next = 0;
    size_t last = 0;
    bool any = false;
    for (size_t i = 0; i < kFrames; ++i) {
        // Passes over every kick due by this frame and keeps the latest, so last never exceeds i
        // and the unsigned subtraction below cannot wrap.
        while (next < sorted.size() && sorted[next] <= i) {
            last = sorted[next++];
            any = true;
        }
        // Gain drops at once to 0.35 on the kick and recovers with a 90 ms time constant: at the
        // off-beat, 0.25 s later, it is back to about 0.96. Before the first kick it stays at 1,
        // which is what the flag is for; last = 0 alone would look like a kick at frame 0.
        if (any) gain[i] = 1.0 - 0.65 * std::exp(-double(i - last) / (0.09 * kRate));
    }
    return gain;
}

// Ping-pong echo of a dotted eighth, then a small room (parallel combs into allpasses).
void effects(const Bus& send, Bus& out) {
    const size_t delay = frameAt(0.75 * kBeat);
    std::vector<double> el(kFrames, 0.0), er(kFrames, 0.0);
    double lowL = 0, lowR = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        const double fromL = i >= delay ? el[i - delay] : 0.0;
        const double fromR = i >= delay ? er[i - delay] : 0.0;
        // Each side is fed from the other side's past, which makes the echo bounce. The one-pole
        // low-pass darkens every repeat, and the factor 0.38 below 1 makes the repeats die out.
        lowL += 0.35 * (fromR - lowL);
        lowR += 0.35 * (fromL - lowR);
        el[i] = send.l[i] + 0.38 * lowL;
        // The right side takes in less of the send than the left, so the first sound leans left
        // and the bounces are easy to hear.
        er[i] = send.r[i] * 0.3 + 0.38 * lowR;
    }
    const size_t combs[4] = {1116, 1188, 1277, 1356};
    const size_t passes[2] = {556, 441};
    for (int side = 0; side < 2; ++side) {
        const std::vector<double>& in = side ? er : el;
        std::vector<double>& dst = side ? out.r : out.l;
        // The right side's delay lines are 23 samples longer, so the two sides' reflections do not
        // coincide.
        const size_t spread = side ? 23 : 0;
        std::vector<double> wet(kFrames, 0.0);
        for (const size_t length : combs) {
            std::vector<double> line(length + spread, 0.0);
            double damp = 0;
            size_t at = 0;
            for (size_t i = 0; i < kFrames; ++i) {
                // The slot is read before it is overwritten, so the delay equals the line's
                // length. The feedback is low-passed and scaled by 0.8; at 1 or more the room
                // would ring without end.
                const double y = line[at];
                damp = y * 0.6 + damp * 0.4;
                line[at] = in[i] * 0.5 + damp * 0.8;
                if (++at == line.size()) at = 0;
                wet[i] += y;
            }
        }
        for (const size_t length : passes) {
            std::vector<double> line(length + spread, 0.0);
            size_t at = 0;
            for (size_t i = 0; i < kFrames; ++i) {
                const double y = line[at];
                // The line must take in the old wet value before the next statement replaces it in
                // place.
                line[at] = wet[i] + y * 0.5;
                wet[i] = y - wet[i];
                if (++at == line.size()) at = 0;
            }
        }
        // Adds to the destination instead of replacing it. The echo signal includes the undelayed
        // send, so part of each sent note is heard here as well.
        for (size_t i = 0; i < kFrames; ++i) dst[i] += 0.6 * in[i] + 0.07 * wet[i];
    }
}

double masterFade(double t) {
    if (t < 89.0) return 1.0;
    if (t >= 97.0) return 0.0;
    // Half a cosine: 1 at 89 s, 0.5 at 93 s, 0 at 97 s, with no corner at either end.
    return 0.5 + 0.5 * std::cos(kPi * (t - 89.0) / 8.0);
}

std::vector<int16_t> render() {
    Song s;
    arrange(s);
    const std::vector<double> duck = duckByKick(s.kicks);
    Bus mix;
    effects(s.send, mix);
    std::vector<int16_t> pcm(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        const double g = masterFade(double(i) / kRate);
        for (int side = 0; side < 2; ++side) {
            // Only the tonal bus is multiplied by the duck curve; the drums and the effects keep
            // their level.
            const double dry = (side ? s.drums.r[i] : s.drums.l[i]) + duck[i] * (side ? s.music.r[i] : s.music.l[i]);
            // A soft ceiling: transparent below 0.55, rounding off towards 0.8, which leaves
            // the MP3 encoder's overshoot room below full scale.
            double v = (dry + (side ? mix.r[i] : mix.l[i])) * g;
            // The curve meets the straight part at 0.55 with the same slope, so there is no kink.
            // An input of 0.8 comes out at about 0.74, and no input gets past 0.8. The fade is
            // applied before this, so quiet endings pass through unchanged.
            if (std::abs(v) > 0.55) v = std::copysign(0.55 + 0.25 * std::tanh((std::abs(v) - 0.55) / 0.25), v);
            pcm[2 * i + side] = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        }
    }
    return pcm;
}

// ---- files -------------------------------------------------------------------------

// lame with a fixed argument list; no shell sees the paths.
bool encode(const char* wav, const char* mp3) {
    // The argument array needs writable character pointers, so each argument is held in a string
    // that lives until the function returns.
    std::string a0 = "lame", a1 = "--quiet", a2 = "-V", a3 = "4", a4 = wav, a5 = mp3;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "lame", nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "make_soundtrack: cannot run lame\n");
        return false;
    }
    int status = 0;
    // Waits for the encoder to finish, so success means it exited with status 0; being ended by a
    // signal counts as failure.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "make_soundtrack: lame failed\n");
        return false;
    }
    return true;
}

// The level curve the show will see: per second, the share of 20 ms windows that read
// loud (musicLevel >= 86, a peak of at least 86/512 of full scale).
int printLevels(const char* path) {
    std::vector<int16_t> pcm;
    uint32_t rate = 0;
    if (!sound::decodeWholeFile(path, pcm, rate)) {
        std::fprintf(stderr, "make_soundtrack: %s does not decode\n", path);
        return 1;
    }
    const size_t window = rate / 50;
    // The samples are treated as interleaved stereo, two per frame.
    const size_t frames = pcm.size() / 2;
    auto quotient = [&](size_t from) {
        int peak = 0;
        for (size_t i = 2 * from; i < 2 * std::min(frames, from + window); ++i) peak = std::max(peak, std::abs(int(pcm[i])));
        // Integer division makes this peak / 64: a peak of 5504 gives exactly 86 and 5503 gives
        // 85. A window starting past the end of the file has no samples and gives 0.
        return peak * 400 / 25600;
    };
    std::printf("%s: %.3f s at %u Hz\nsecond  loud  max\n", path, double(frames) / rate, rate);
    size_t loudMain = 0, windowsMain = 0;
    for (size_t second = 0; second * rate < frames; ++second) {
        int loud = 0, windows = 0, top = 0;
        // Only whole windows count, so a short remainder at the end of the file is left out. A
        // last second shorter than 20 ms has none, hence the zero check when printing.
        for (size_t w = second * rate; w + window <= std::min(frames, (second + 1) * rate); w += window) {
            const int q = quotient(w);
            loud += q >= 86;
            ++windows;
            top = std::max(top, q);
            if (second >= 2 && second < 79) {
                loudMain += q >= 86;
                ++windowsMain;
            }
        }
        std::printf("%6zu  %4.2f  %3d\n", second, windows ? double(loud) / windows : 0.0, top);
    }
    std::printf("loud share of seconds 2-79: %.3f\n", windowsMain ? double(loudMain) / windowsMain : 0.0);
    std::printf("20 ms windows from 24.94 s:");
    // Prints eight windows at 44.1 kHz. The fourth starts at 25.00 s, so a jump there shows that
    // the accent has stayed in place through encoding.
    for (size_t w = frameAt(24.94); w < frameAt(25.1); w += window) std::printf(" %d", quotient(w));
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--levels") == 0) return printLevels(argv[2]);
    // A first argument starting with a dash is refused, so a mistyped option is not taken as the
    // name of an output file.
    if (argc < 2 || argc > 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make_soundtrack OUT.wav [OUT.mp3] | make_soundtrack --levels FILE.mp3\n");
        return 2;
    }
    const std::vector<int16_t> pcm = render();
    std::string error;
    if (!writeWav(argv[1], pcm, kRate, 0, pcm.size() / 2, error)) {
        std::fprintf(stderr, "make_soundtrack: %s\n", error.c_str());
        return 1;
    }
    // The WAV is already written by now and stays on disk even if encoding fails. The exit status
    // is 0 on success, 1 for failed work and 2 for wrong usage.
    return argc == 3 && !encode(argv[1], argv[2]) ? 1 : 0;
}
