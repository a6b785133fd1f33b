// The page's device output: Web Audio, as a player output (platform/sound_output.h). The
// browser decoded each MP3 file before the program started (the page's store,
// platform/web/page.h); a stream is heard by an AudioBufferSourceNode playing that decoded
// buffer, which the browser's audio thread renders on its own, so the music goes on
// whatever the page's one thread is doing (a slow frame, a hidden tab that draws none).
// The sound core reads the same samples through the page's MP3 reader for the level.
//
// Keeping the two clocks together. The core places every stream on the platform clock
// (performance.now() here), the level included; Web Audio plays on the audio clock. So
// this output starts each source where the platform clock says its stream is by the time
// the source is heard: it reads which second of the audio clock is being heard now (the
// audio clock less what the output still holds: its latency), takes the soonest second a
// source can surely start at, and starts the source there, that far into the file as the
// clock will have got to by then. Frame 0 of a new stream is heard at that moment, and
// the stream's origin is put there, so the level reads 0 until the music is heard, as it
// did when it followed the audio clock itself. From then on the two clocks run together:
// they drift apart by a few milliseconds over the show at most.
//
// Once a frame, keepInStep() compares them again. When the music heard has fallen behind
// the platform clock by more than kApartSeconds, or run ahead of it by as much, on every
// reading for kApartLastsSeconds (the browser's audio thread was held up, or its sound
// server stalled), the source is started again where the clock has got to, as the core
// moves a desktop output's music on after a gap. A single reading may lag by one of the
// audio thread's callbacks, since the audio clock moves in steps of one; only a second of
// readings that all say the same counts. When the context stops running (its output
// gone, the browser suspending it), the sources are ended and the music goes on silently
// on the platform clock, the level and the pictures with it; should the context run
// again, each stream is heard again from where the clock has got to. The same holds for
// a context that runs only after the music has started (the browser refused it until
// the visitor's click, or was slow to open its output): the output opens all the same,
// and the music is heard from where the clock has got to once it runs.
//
// The page's test mode asks for silent music, so the virtual clock never meets the audio
// clock here.
#include "platform/sound_output.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/web/page.h"

namespace platform::sound {
namespace {

constexpr double kNanosecondsPerSecond = 1e9;
// As far apart as the two clocks may be, and for how long, before a stream is placed
// again: the core's gap on the desktop.
constexpr double kApartSeconds = 0.03;
constexpr double kApartLastsSeconds = 1.0;

// A reading of both clocks at (nearly) the same moment.
struct Clocks {
    uint64_t platform = 0;  // ns
    double heard = 0;       // the audio clock's second heard now
    double earliest = 0;    // the soonest second a source surely starts at
};

bool readClocks(Clocks& clocks) {
    clocks.platform = monotonicNanoseconds();
    return velorin_page_audio_clock(&clocks.heard, &clocks.earliest) != 0;
}

struct Played {
    StreamId id = 0;
    std::string source;
    uint64_t origin = 0;   // the platform clock's ns at which frame 0 is heard
    bool sounding = false; // a source plays it on the audio clock now
    // Where the source was placed: the clocks then, and the audio second from which it
    // is heard.
    Clocks placedAt;
    double heardFrom = 0;
    // The watch on the two clocks (see the file's head): since when every reading has
    // had them apart, and on which side.
    bool apart = false;
    bool behind = false;
    uint64_t apartSince = 0;
};

class WebAudioOutput final : public Output {
public:
    bool open(int, uint32_t rate, const Feed&, OutputFormat& opened) override {
        if (!velorin_page_audio_open()) return false;
        opened = {};
        opened.rate = rate;
        opened.playsStreams = true;
        return true;
    }

    void run(bool running) override {
        if (!running) endAll();
    }
    void close() override { endAll(); }

    bool playStream(StreamId stream, const char* source, uint32_t, uint64_t& origin) override {
        if (!source || !*source) return false;
        endStream(stream);
        Played played;
        played.id = stream;
        played.source = source;
        played.origin = origin;
        Clocks clocks;
        // A context that does not run now is no place to start; the stream waits on the
        // clock until it runs again, if ever.
        if (readClocks(clocks)) {
            // A new stream starts as soon as it can be heard, at its frame 0.
            played.origin = std::max(origin, heardAt(clocks, clocks.earliest));
            if (!place(played, clocks)) return false;
        }
        origin = played.origin;
        played_.push_back(played);
        return true;
    }

    void endStream(StreamId stream) override {
        for (size_t i = 0; i < played_.size(); ++i) {
            if (played_[i].id != stream) continue;
            velorin_page_audio_end(stream);
            played_.erase(played_.begin() + long(i));
            return;
        }
    }

    // Where the stream is on the platform clock, in seconds of its file; false when it
    // does not play here.
    bool secondsIn(StreamId stream, double& seconds) const {
        for (const Played& p : played_) {
            if (p.id != stream) continue;
            seconds = (double(monotonicNanoseconds()) - double(p.origin)) / kNanosecondsPerSecond;
            return true;
        }
        return false;
    }

    // The same for the stream started here last (the music: the show plays one at a
    // time).
    bool latestSeconds(double& seconds) const {
        return !played_.empty() && secondsIn(played_.back().id, seconds);
    }

    void keepInStep() override {
        if (played_.empty()) return;
        Clocks clocks;
        if (!readClocks(clocks)) {
            // Stopped: silent on the platform clock until it runs again.
            for (Played& p : played_)
                if (p.sounding) {
                    velorin_page_audio_end(p.id);
                    p.sounding = false;
                }
            return;
        }
        for (Played& p : played_) {
            if (!p.sounding) {
                place(p, clocks);
                continue;
            }
            if (clocks.heard < p.heardFrom) continue;  // not heard yet
            // How far the music heard is behind the platform clock (ahead: negative).
            const double behindBy = double(clocks.platform - p.placedAt.platform) / kNanosecondsPerSecond -
                                    (clocks.heard - p.placedAt.heard);
            if (behindBy <= kApartSeconds && behindBy >= -kApartSeconds) {
                p.apart = false;
                continue;
            }
            if (!p.apart || p.behind != (behindBy > 0)) {
                p.apart = true;
                p.behind = behindBy > 0;
                p.apartSince = clocks.platform;
                continue;
            }
            if (double(clocks.platform - p.apartSince) / kNanosecondsPerSecond >= kApartLastsSeconds) place(p, clocks);
        }
    }

private:
    // The platform clock's ns at which the audio clock's second `audio` is heard.
    static uint64_t heardAt(const Clocks& clocks, double audio) {
        const double in = audio > clocks.heard ? (audio - clocks.heard) * kNanosecondsPerSecond : 0;
        return clocks.platform + uint64_t(in);
    }

    // Starts a source for the stream where the platform clock says it is by the time the
    // source is heard: at the soonest second it can start, that far into the file, or
    // later at the file's start when the stream's frame 0 is still to come.
    bool place(Played& p, const Clocks& clocks) {
        const uint64_t heard = heardAt(clocks, clocks.earliest);
        double at = clocks.earliest, offset = 0;
        if (heard >= p.origin) offset = double(heard - p.origin) / kNanosecondsPerSecond;
        else at += double(p.origin - heard) / kNanosecondsPerSecond;
        p.sounding = velorin_page_audio_play(p.id, p.source.c_str(), at, offset) != 0;
        p.placedAt = clocks;
        p.heardFrom = at;
        p.apart = false;
        return p.sounding;
    }

    void endAll() {
        velorin_page_audio_stop();
        played_.clear();
    }

    std::vector<Played> played_;
};

WebAudioOutput webAudioOutput;

}  // namespace

Output* deviceOutput() { return &webAudioOutput; }

}  // namespace platform::sound

// The page's tests hold what the audio clock plays against this: the second of its file
// the latest stream played here is at on the platform clock; -1 when Web Audio plays none
// (platform/web/web.cmake exports it).
extern "C" double velorin_web_sound_seconds() {
    double seconds = -1;
    if (!platform::sound::webAudioOutput.latestSeconds(seconds)) return -1;
    return seconds;
}
