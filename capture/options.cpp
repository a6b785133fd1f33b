/*
 * Turns the command line into capture settings, or into a message saying why it cannot. One loop
 * reads the arguments from left to right and hands each value to a small text parser that only
 * answers true or false; the loop words the error. Rules that join several options wait until the
 * loop has ended, because the options may come in any order. Settings are stored as they are read,
 * so after an error the caller's Options may be partly filled. The help and version texts and the
 * default names are built here too.
 */
#include "capture/options.h"

#include "app/version.h"

#include <algorithm>
#include <string_view>

namespace capture {
namespace {

// Digits only, no sign, no spaces, no overflow past limit.
bool parseUnsigned(std::string_view text, uint64_t limit, uint64_t& value) {
    // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so v cannot wrap
    // before it is compared with the limit. Longer text fails even when it is only padded with
    // zeros.
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
        if (v > limit) return false;
    }
    // Written only on success, so a caller's default survives a failed parse.
    value = v;
    return true;
}

// Seconds with up to nine decimals ("12", "2.5", "0.016"), kept exact in nanoseconds.
bool parseSeconds(std::string_view text, uint64_t& nanoseconds) {
    // Without a dot, find gives npos and substr(0, npos) is the whole text, so "12" has no
    // fraction.
    const size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // A dot must be followed by digits: "5." and "." fail here, while ".5" passes and counts as
    // 0.5.
    if (dot != std::string_view::npos && fraction.empty()) return false;
    if (fraction.size() > 9) return false;
    uint64_t seconds = 0;
    if (whole.empty()) {
        if (fraction.empty()) return false;
    } else if (!parseUnsigned(whole, longestSecond, seconds)) {
        return false;
    }
    uint64_t fractionNs = 0;
    if (!fraction.empty()) {
        // Nine digits cannot exceed this limit, so the call can fail only on a character that is
        // not a digit, such as the second dot in "1.2.3".
        if (!parseUnsigned(fraction, 999999999, fractionNs)) return false;
        // Scales the digits to nanoseconds by their count, leading zeros included: "016" parses as
        // 16, and three digits need six more places, giving 16000000 ns.
        for (size_t i = fraction.size(); i < 9; ++i) fractionNs *= 10;
    }
    nanoseconds = seconds * 1000000000ull + fractionNs;
    // The whole part alone may equal the limit, so the sum is tested again: "3600" passes and
    // "3600.5" does not.
    return nanoseconds <= longestSecond * 1000000000ull;
}

// Splits at the first x. A second one, as in "1x2x3", ends up in the height and fails as a
// non-digit. Zero sides pass here and are refused in checkTogether, which has a clearer message
// for them.
bool parseSize(std::string_view text, Size& size) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    uint64_t w = 0, h = 0;
    // Anything past the limit is reported as too large, not as unreadable.
    if (!parseUnsigned(text.substr(0, x), 1000000, w) || !parseUnsigned(text.substr(x + 1), 1000000, h))
        return false;
    size = Size{int(w), int(h)};
    return true;
}

// Without a slash the denominator stays 1, so "60" means 60/1, but "60/" fails on its empty second
// half. Refusing zero on either side keeps the division in checkTogether defined.
bool parseRate(std::string_view text, FrameRate& rate) {
    const size_t slash = text.find('/');
    uint64_t num = 0, den = 1;
    if (!parseUnsigned(text.substr(0, slash), 1000000, num)) return false;
    if (slash != std::string_view::npos && !parseUnsigned(text.substr(slash + 1), 1000000, den)) return false;
    if (num == 0 || den == 0) return false;
    rate = FrameRate{uint32_t(num), uint32_t(den)};
    return true;
}

bool knownPreset(std::string_view name) {
    for (const char* p : {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower",
                          "veryslow"})
        if (name == p) return true;
    return false;
}

std::string sizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// What the options say together, once each has been read.
bool checkTogether(Options& o, bool pictureGiven, std::string& error) {
    // The order of these tests matters: the sides are known to be positive and bounded before the
    // default picture is derived from them, and the picture is settled before it is compared with
    // the video.
    if (o.video.width < 1 || o.video.height < 1) {
        error = "the video size " + sizeText(o.video) + " has a zero side";
        return false;
    }
    if (o.video.width > largestSide || o.video.height > largestSide) {
        error = "the video size " + sizeText(o.video) + " is too large (at most " + std::to_string(largestSide) +
                " a side)";
        return false;
    }
    if (o.format == Format::Mp4 && (o.video.width % 2 || o.video.height % 2)) {
        error = "the video size " + sizeText(o.video) + " has an odd side; H.264 in yuv420p needs even sides";
        return false;
    }
    // A derived picture goes through the same tests as a given one. A 100x100 video yields 96x72
    // and fails below as too small, though no picture was asked for; without --picture the
    // smallest video that passes is 176x132.
    if (!pictureGiven) o.picture = largestFourByThree(o.video);
    if (o.picture.width < smallestPicture || o.picture.height < smallestPicture) {
        error = "the picture size " + sizeText(o.picture) + " is too small (at least " +
                std::to_string(smallestPicture) + "x" + std::to_string(smallestPicture) +
                ": the trail reads a square of that size)";
        return false;
    }
    if (o.picture.width > o.video.width || o.picture.height > o.video.height) {
        error = "the picture size " + sizeText(o.picture) + " does not fit in the video size " + sizeText(o.video);
        return false;
    }
    // Both bounds are inclusive. 30000/1001 gives about 29.97 and passes; 1/2 gives 0.5 and fails.
    const double fps = double(o.rate.num) / double(o.rate.den);
    if (fps < 1.0 || fps > 1000.0) {
        error = "the frame rate " + std::to_string(o.rate.num) + "/" + std::to_string(o.rate.den) +
                " is outside 1 to 1000 frames a second";
        return false;
    }
    return true;
}

}  // namespace

// Parsing leaves Options::output empty when no path is given, so this name can be chosen once the
// format is final, even if --format came last.
const char* defaultOutput(Format format) { return format == Format::Png ? "velorin-frames" : "velorin.mp4"; }

Size largestFourByThree(Size video) {
    // 4k x 3k with both sides even: k itself must be even.
    int k = std::min(video.width / 4, video.height / 3);
    // 4k is even for any k, but 3k only for an even one. For 1900x1060, k is min(475, 353) = 353,
    // lowered to 352, which gives 1408x1056. A video under 8 wide or 6 high gives 0x0.
    k -= k % 2;
    return Size{4 * k, 3 * k};
}

std::string versionText() { return std::string("velorin-capture ") + programVersion + "\n"; }

// The defaults and limits in this text are typed by hand: a change to the initialisers in Options,
// to smallestPicture or to the accepted ranges must be repeated here.
std::string helpText() {
    return "Usage: velorin-capture [OPTION]...\n"
           "Renders the velorin show, every frame on a virtual clock, to a video with its music.\n"
           "Run it in the show's data folder, name one with --data, or, installed, anywhere.\n"
           "\n"
           "  -o, --output PATH     where to write: an MP4 file (default velorin.mp4), or with\n"
           "                        --format png a folder (default velorin-frames) that must not\n"
           "                        exist or be empty. Relative to the folder it was started in.\n"
           "  --format mp4|png      MP4: H.264 (yuv420p, BT.709) with AAC audio (default).\n"
           "                        PNG: frame-NNNNNN.png, numbered by the frame's index in the\n"
           "                        show, plus music.wav of exactly the frames' length.\n"
           "  --size WxH            video size (default 1920x1080; even sides for MP4)\n"
           "  --picture WxH         size the show is rendered at, centred on black bars\n"
           "                        (default: the largest 4:3 with even sides that fits the\n"
           "                        video, 1440x1080 in 1920x1080; at least 128x128)\n"
           "  --fps N[/D]           frame rate (default 60; e.g. 30000/1001); frame i is drawn\n"
           "                        at i*D/N seconds of the show\n"
           "  --seed N              seeds the particles with N instead of the time, so that two\n"
           "                        captures with the same seed are identical\n"
           "  --start SECONDS       writes from this time of the show on (earlier frames are\n"
           "                        still rendered as far as later ones depend on them)\n"
           "  --duration SECONDS    writes at most this long; by default until the show ends\n"
           "                        by itself (about 97.3 s)\n"
           "  --crf N               x264 quality, 0 to 51, lower is better (default 20)\n"
           "  --preset NAME         x264 preset, ultrafast to veryslow (default superfast;\n"
           "                        slower ones make smaller files but take longer)\n"
           "  --data DIR            folder holding imagenes/ and velorin.mp3 (default: here\n"
           "                        when it holds them, else the installed data folder)\n"
           "  --frame-times FILE    writes each frame's index, time in the show, render and\n"
           "                        read-back milliseconds and whether it was written, one\n"
           "                        line a frame, and once a second the time of the floor\n"
           "                        (what no frame can avoid), drawn before that frame\n"
           "                        (kept even when the capture fails)\n"
           "  --offscreen           renders without a window system (SDL's offscreen driver\n"
           "                        over EGL); chosen by itself when DISPLAY and\n"
           "                        WAYLAND_DISPLAY are both unset\n"
           "  -h, --help            shows this text\n"
           "  --version             shows the version\n"
           "\n"
           "Needs ffmpeg on the PATH. Writes under a temporary name in the output's folder and\n"
           "renames it at the end; on failure or interruption the temporary is removed.\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 130/143 interrupted.\n";
}

// A repeated option overwrites the earlier value, so the last one wins. Help and version return at
// once, without looking at later arguments or at the joint checks, but an error further left is
// reported first.
ParseResult parseOptions(int argc, char** argv, Options& o, std::string& error) {
    bool pictureGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") return ParseResult::Help;
        if (arg == "--version") return ParseResult::Version;
        if (arg == "--offscreen") {
            o.offscreen = true;
            continue;
        }
        std::string_view name = arg, value;
        bool inlineValue = false;
        // Only long options are split, so "-o=a.mp4" is unknown. The cut is at the first equals
        // sign, which lets a value contain more of them: "--output=a=b.mp4" gives "a=b.mp4".
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
        }
        // This table and the chain of branches below must agree. A name listed only here would
        // have its value read and silently dropped; a branch whose name is missing here could
        // never be reached.
        static constexpr const char* withValue[] = {"-o",     "--output", "--format", "--size",   "--picture",
                                                    "--fps",  "--seed",   "--start",  "--duration", "--crf",
                                                    "--preset", "--data", "--frame-times"};
        bool known = false;
        for (const char* n : withValue) known = known || name == n;
        if (!known) {
            error = "unknown option '" + std::string(arg) + "'";
            return ParseResult::Error;
        }
        // Tests the flag rather than an empty value, so "--data=" passes an empty string instead
        // of swallowing the next argument.
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = "option " + std::string(name) + " needs a value";
                return ParseResult::Error;
            }
            // Takes the next argument whatever it looks like, so "-o --help" names an output
            // "--help". The increment keeps the loop from reading it again as an option.
            value = argv[++i];
        }
        const std::string shown = std::string(name) + ": '" + std::string(value) + "'";
        uint64_t number = 0;
        if (name == "-o" || name == "--output") {
            if (value.empty()) {
                error = "the output path is empty";
                return ParseResult::Error;
            }
            o.output = value;
        } else if (name == "--format") {
            if (value == "mp4") o.format = Format::Mp4;
            else if (value == "png") o.format = Format::Png;
            else {
                error = shown + " is neither mp4 nor png";
                return ParseResult::Error;
            }
        } else if (name == "--size") {
            if (!parseSize(value, o.video)) {
                error = shown + " is not a size WIDTHxHEIGHT";
                return ParseResult::Error;
            }
        } else if (name == "--picture") {
            if (!parseSize(value, o.picture)) {
                error = shown + " is not a size WIDTHxHEIGHT";
                return ParseResult::Error;
            }
            // Tells checkTogether to keep this size instead of deriving one from the video.
            pictureGiven = true;
        } else if (name == "--fps") {
            if (!parseRate(value, o.rate)) {
                error = shown + " is not a frame rate N or N/D of positive whole numbers";
                return ParseResult::Error;
            }
        } else if (name == "--seed") {
            if (!parseUnsigned(value, UINT32_MAX, number)) {
                error = shown + " is not a whole number from 0 to 4294967295";
                return ParseResult::Error;
            }
            // Recorded apart from the number because 0 is a valid seed and also the field's
            // default.
            o.seedGiven = true;
            o.seed = uint32_t(number);
        } else if (name == "--start" || name == "--duration") {
            uint64_t ns = 0;
            if (!parseSeconds(value, ns)) {
                error = shown + " is not a number of seconds from 0 to " + std::to_string(longestSecond);
                return ParseResult::Error;
            }
            if (name == "--start") {
                o.startNs = ns;
            } else {
                // A stored 0 means "until the show ends", so accepting "--duration 0" would
                // capture everything instead of nothing.
                if (ns == 0) {
                    error = shown + ": the duration must be more than 0";
                    return ParseResult::Error;
                }
                o.durationNs = ns;
            }
        } else if (name == "--crf") {
            if (!parseUnsigned(value, 51, number)) {
                error = shown + " is not a whole number from 0 to 51";
                return ParseResult::Error;
            }
            o.crf = int(number);
        } else if (name == "--preset") {
            if (!knownPreset(value)) {
                error = shown + " is not an x264 preset (ultrafast ... veryslow)";
                return ParseResult::Error;
            }
            o.preset = value;
        } else if (name == "--data") {
            // An empty value is accepted and equals the field's default, as if the option had been
            // left out.
            o.dataFolder = value;
        } else if (name == "--frame-times") {
            if (value.empty()) {
                error = "the frame times file name is empty";
                return ParseResult::Error;
            }
            o.frameTimes = value;
        }
    }
    if (!checkTogether(o, pictureGiven, error)) return ParseResult::Error;
    return ParseResult::Run;
}

}  // namespace capture
