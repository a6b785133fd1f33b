/*
 * Turns the command line into Options, and holds the help text and the default names and sizes
 * that go with it. parseOptions walks the words once from left to right, handing each value to a
 * small parser that judges it alone. Rules that span several options wait until the walk is over,
 * so the order of the options does not matter to them. A join leaves before the checks of size and
 * rate, since its parts bring those settings along. Failures are returned with a message, and
 * nothing is printed here.
 */
#include "capture/options.h"

#include "app/version.h"

#include <algorithm>
#include <string_view>

namespace capture {
namespace {

// Digits only, no sign, no spaces, no overflow past limit.
bool parseUnsigned(std::string_view text, uint64_t limit, uint64_t& value) {
    // Nineteen digits at most: 9999999999999999999 is still below 2^64, so the sum below cannot
    // wrap whatever the limit. Leading zeros count towards the nineteen.
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
        // Tested after each digit; with limit 51, "52" fails on its second digit. The caller's
        // value stays untouched on failure.
        if (v > limit) return false;
    }
    value = v;
    return true;
}

// Seconds with up to nine decimals ("12", "2.5", "0.016"), kept exact in nanoseconds.
bool parseSeconds(std::string_view text, uint64_t& nanoseconds) {
    // Without a dot, find gives npos and substr takes the whole text as seconds.
    const size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // "2." is refused, while ".5" passes further down as half a second.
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
        if (!parseUnsigned(fraction, 999999999, fractionNs)) return false;
        // Scales the digits to nanoseconds by how many were written: "016" reads as 16 and is
        // multiplied by ten six times, giving 16000000.
        for (size_t i = fraction.size(); i < 9; ++i) fractionNs *= 10;
    }
    nanoseconds = seconds * 1000000000ull + fractionNs;
    // The whole seconds were already held to the limit, but a fraction on top of the longest
    // second would still pass it. The limit itself is allowed.
    return nanoseconds <= longestSecond * 1000000000ull;
}

// Zero sides pass here and are refused by checkTogether, which can name the size. A second x, as
// in "1x2x3", lands in the height and fails as a non-digit.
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

// A rate without a slash has denominator 1. The fraction is stored as given, so 30000/1001 stays
// exact; a zero on either side is refused before anything divides by it.
bool parseRate(std::string_view text, FrameRate& rate) {
    const size_t slash = text.find('/');
    uint64_t num = 0, den = 1;
    if (!parseUnsigned(text.substr(0, slash), 1000000, num)) return false;
    if (slash != std::string_view::npos && !parseUnsigned(text.substr(slash + 1), 1000000, den)) return false;
    if (num == 0 || den == 0) return false;
    rate = FrameRate{uint32_t(num), uint32_t(den)};
    return true;
}

// Exact, lower-case names. x264's placebo is not in the list and so is refused.
bool knownPreset(std::string_view name) {
    for (const char* p : {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower",
                          "veryslow"})
        if (name == p) return true;
    return false;
}

std::string sizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// What the options say together, once each has been read.
bool checkTogether(Options& o, bool pictureGiven, std::string& error) {
    // The order counts: the video size must be known good before a picture size is derived from it
    // or measured against it.
    if (o.video.width < 1 || o.video.height < 1) {
        error = "the video size " + sizeText(o.video) + " has a zero side";
        return false;
    }
    if (o.video.width > largestSide || o.video.height > largestSide) {
        error = "the video size " + sizeText(o.video) + " is too large (at most " + std::to_string(largestSide) +
                " a side)";
        return false;
    }
    // yuv420p keeps one colour sample for two by two pixels, so an odd side would leave half a
    // sample over.
    if (formatRow(o.format).evenSides && (o.video.width % 2 || o.video.height % 2)) {
        error = "the video size " + sizeText(o.video) + " has an odd side; H.264 in yuv420p needs even sides";
        return false;
    }
    // Derived here and not while parsing, because --size may come after --picture or not at all.
    if (!pictureGiven) o.picture = largestFourByThree(o.video);
    // Also catches a derived picture: a 100x100 video gives 96x72, so this message can appear when
    // only --size was given.
    if (o.picture.width < smallestPicture || o.picture.height < smallestPicture) {
        error = "the picture size " + sizeText(o.picture) + " is too small (at least " +
                std::to_string(smallestPicture) + "x" + std::to_string(smallestPicture) +
                ": the trail reads a square of that size)";
        return false;
    }
    // Only a size given with --picture can fail this, as a derived one fits by construction.
    if (o.picture.width > o.video.width || o.picture.height > o.video.height) {
        error = "the picture size " + sizeText(o.picture) + " does not fit in the video size " + sizeText(o.video);
        return false;
    }
    // 30000/1001 is about 29.97 and passes; 1/2 is 0.5 and does not. Both ends, 1 and 1000, are
    // allowed.
    const double fps = double(o.rate.num) / double(o.rate.den);
    if (fps < 1.0 || fps > 1000.0) {
        error = "the frame rate " + std::to_string(o.rate.num) + "/" + std::to_string(o.rate.den) +
                " is outside 1 to 1000 frames a second";
        return false;
    }
    return true;
}

}  // namespace

// A segment count of 0 means no segment was asked for. Segment 2 of 4 gives velorin-part-2-of-4
// and the format's ending, so the parts of one capture do not overwrite each other in a shared
// folder.
std::string defaultOutput(const Options& o) {
    const FormatRow& row = formatRow(o.format);
    if (o.segment.count == 0) return row.defaultOutput;
    return "velorin-part-" + std::to_string(o.segment.index) + "-of-" + std::to_string(o.segment.count) +
           row.partSuffix;
}

Size largestFourByThree(Size video) {
    // 4k x 3k with both sides even: k itself must be even.
    int k = std::min(video.width / 4, video.height / 3);
    // For 1920x1080, k is the smaller of 480 and 360, giving 1440x1080. For 500x375 it is 125,
    // lowered to 124, giving 496x372; left odd, 3k would be odd too.
    k -= k % 2;
    return Size{4 * k, 3 * k};
}

std::string versionText() { return std::string("velorin-capture ") + programVersion + "\n"; }

namespace {

// Help text wrapped to the column the option lines use.
void addWrapped(std::string& text, const std::string& words, size_t indent, size_t width = 88) {
    // The caller has already brought the text to the indent, so counting starts there and the
    // first word is never moved to a new line.
    size_t column = indent;
    bool first = true;
    size_t at = 0;
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(at, end - at);
        // The 1 is the space before the word: at column 80 a word of 7 letters just fits in 88,
        // and one of 8 wraps. A word longer than a line is not cut.
        if (!first && column + 1 + word.size() > width) {
            text += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
        first = false;
        at = end + 1;
    }
    text += '\n';
}

void addOption(std::string& text, const std::string& names, const std::string& what) {
    constexpr size_t column = 24;
    std::string line = "  " + names;
    // Keeps at least two spaces between names and description; names too long for that get a line
    // to themselves, with the description starting below at the same column.
    if (line.size() + 2 > column) {
        text += line + "\n" + std::string(column, ' ');
    } else {
        line.append(column - line.size(), ' ');
        text += line;
    }
    addWrapped(text, what, column);
}

}  // namespace

std::string helpText() {
    // Built from formatTable, so a new row appears in the help by itself. The first row is worded
    // without its --format name and reads as the plain case, so the table's order shows here.
    std::string formatNames, outputs, formatsHelp;
    for (const FormatRow& row : formatTable()) {
        formatNames += (formatNames.empty() ? "" : "|") + std::string(row.name);
        outputs += std::string(outputs.empty() ? "" : "; with --format ") +
                   (outputs.empty() ? "" : std::string(row.name) + " ") + row.outputHelp + " (default " +
                   row.defaultOutput + ")";
        formatsHelp += std::string(formatsHelp.empty() ? "" : " ") + row.name + ": " + row.help + ".";
    }
    // The defaults and limits in these texts, such as 1920x1080, 60 and 128x128, are typed out and
    // not taken from the constants the checks use; a change to one of those has to be made here as
    // well.
    std::string text =
        "Usage: velorin-capture [OPTION]...\n"
        "       velorin-capture --join PART... [-o OUTPUT]\n"
        "Renders the velorin show, every frame on a virtual clock, to a video with its music.\n"
        "Run it in the show's data folder, name one with --data, or, installed, anywhere.\n"
        "\n";
    addOption(text, "-o, --output PATH",
              "where to write: " + outputs + ". Relative to the folder it was started in. /dev/null "
              "renders and keeps nothing");
    addOption(text, "--format " + formatNames, formatsHelp);
    addOption(text, "--size WxH", "video size (default 1920x1080; even sides for MP4)");
    addOption(text, "--picture WxH",
              "size the show is rendered at, centred on black bars (default: the largest 4:3 with even "
              "sides that fits the video, 1440x1080 in 1920x1080; at least 128x128)");
    addOption(text, "--fps N[/D]", "frame rate (default 60; e.g. 30000/1001); frame i is drawn at i*D/N seconds "
                                   "of the show");
    addOption(text, "--seed N",
              "seeds the particles with N instead of the time, so that two captures with the same seed are "
              "identical");
    addOption(text, "--start SECONDS",
              "writes from this time of the show on (earlier frames are still run, as far as later ones "
              "depend on them)");
    addOption(text, "--duration SECONDS",
              "writes at most this long; by default until the show ends by itself (about 97.3 s)");
    addOption(text, "--crf N", "x264 quality, 0 to 51, lower is better (default 20)");
    addOption(text, "--preset NAME",
              "x264 preset, ultrafast to veryslow (default superfast; slower ones make smaller files but "
              "take longer)");
    addOption(text, "--jobs N",
              "renders N segments side by side, each in a process of its own, and joins them: the same "
              "frames as --jobs 1 (default: as many as the cores and memory hold, 1 for a short stretch "
              "or with --frame-times)");
    addOption(text, "--segment K/N",
              "renders only segment K of N equal segments into a part (default velorin-part-K-of-N with "
              "the format's ending), to be joined with --join; needs --seed");
    addOption(text, "--join PART...",
              "joins the parts of every segment, rendered anywhere with the same options, into the "
              "output with its music; says which part does not belong");
    addOption(text, "--data DIR",
              "folder holding imagenes/ and velorin.mp3 (default: here when it holds them, else the "
              "installed data folder)");
    addOption(text, "--frame-times FILE",
              "writes each frame's index, time in the show, render and read-back milliseconds and whether "
              "it was written, one line a frame, and once a second the time of the floor (what no frame "
              "can avoid), drawn before that frame (kept even when the capture fails)");
    addOption(text, "--offscreen",
              "renders without a window system (SDL's offscreen driver over EGL); chosen by itself when "
              "DISPLAY and WAYLAND_DISPLAY are both unset");
    addOption(text, "-h, --help", "shows this text");
    addOption(text, "--version", "shows the version");
    text +=
        "\n"
        "Needs ffmpeg on the PATH. Writes under a temporary name in the output's folder and\n"
        "renames it at the end; on failure or interruption the temporary is removed.\n"
        "Exit status: 0 done, 1 failed, 2 bad command line, 130/143 interrupted.\n";
    return text;
}

namespace {

// "K/N" with 1 <= K <= N <= mostSegments.
bool parseSegment(std::string_view text, Segment& segment) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    uint64_t k = 0, n = 0;
    if (!parseUnsigned(text.substr(0, slash), mostSegments, k) || !parseUnsigned(text.substr(slash + 1), mostSegments, n))
        return false;
    // N of 0 needs no test of its own, since no K from 1 up is within it. The segment is left
    // untouched on failure.
    if (k < 1 || k > n) return false;
    segment = Segment{uint32_t(k), uint32_t(n)};
    return true;
}

// Options that decide the frames: the parts of a join carry them already.
constexpr const char* renderingOptions[] = {"--format", "--size",   "--picture", "--fps",    "--seed",
                                            "--start",  "--duration", "--crf",   "--preset", "--frame-times",
                                            "--jobs",   "--segment"};

}  // namespace

// Writes only the options it meets, so the caller passes Options holding the defaults. A repeated
// option overrides the earlier one, while parts add up. After an error the options may be half
// filled.
ParseResult parseOptions(int argc, char** argv, Options& o, std::string& error) {
    bool pictureGiven = false;
    bool jobsGiven = false;
    std::vector<std::string> given;  // the options with a value, by name, as met
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Answers at once, so words after it are not looked at; a bad word before it is still
        // reported first.
        if (arg == "-h" || arg == "--help") return ParseResult::Help;
        if (arg == "--version") return ParseResult::Version;
        if (arg == "--offscreen") {
            o.offscreen = true;
            continue;
        }
        // Acts from here on: a bare word before --join is an unknown option. Other options may
        // stand among the parts, so "--join a b -o out c" joins a, b and c. A part whose name
        // starts with a dash has to be written with a folder, as ./-a.
        if (arg == "--join") {
            o.join = true;
            continue;
        }
        // After --join, every word that is not an option is a part.
        if (o.join && !arg.empty() && arg[0] != '-') {
            o.parts.emplace_back(arg);
            continue;
        }
        std::string_view name = arg, value;
        bool inlineValue = false;
        // Only long options take the = form, so "-o=x" is unknown. The split is at the first =,
        // which leaves later ones in the value.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
        }
        // Must match the branches below: a name missing here never reaches its branch, and one
        // without a branch would swallow its value silently.
        static constexpr const char* withValue[] = {"-o",       "--output", "--format",  "--size",   "--picture",
                                                    "--fps",    "--seed",   "--start",   "--duration", "--crf",
                                                    "--preset", "--data",   "--frame-times", "--jobs", "--segment"};
        bool known = false;
        for (const char* n : withValue) known = known || name == n;
        if (!known) {
            error = "unknown option '" + std::string(arg) + "'";
            return ParseResult::Error;
        }
        // An inline value counts even when empty, so "--size=" does not take the next word.
        // Otherwise the next word is the value whatever it looks like: in "--seed --offscreen" the
        // seed is "--offscreen", which is then refused.
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = "option " + std::string(name) + " needs a value";
                return ParseResult::Error;
            }
            value = argv[++i];
        }
        // Kept for the --join test after the loop, as --join may follow the options it excludes.
        given.emplace_back(name);
        const std::string shown = std::string(name) + ": '" + std::string(value) + "'";
        uint64_t number = 0;
        if (name == "-o" || name == "--output") {
            if (value.empty()) {
                error = "the output path is empty";
                return ParseResult::Error;
            }
            o.output = value;
        } else if (name == "--format") {
            const FormatRow* row = findFormat(std::string(value));
            if (!row) {
                std::string names;
                const std::vector<FormatRow>& rows = formatTable();
                // Puts commas between the names and "nor" before the last, so three rows read "a,
                // b nor c" after "is neither".
                for (size_t r = 0; r < rows.size(); ++r)
                    names += std::string(r == 0 ? "" : r + 1 == rows.size() ? " nor " : ", ") + rows[r].name;
                error = shown + " is neither " + names;
                return ParseResult::Error;
            }
            o.format = row->format;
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
            // A flag of its own, because 0 is a valid seed and cannot stand for none given.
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
                // A start of 0 is fine, but a duration of 0 would ask for no frames.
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
            o.dataFolder = value;
        } else if (name == "--frame-times") {
            if (value.empty()) {
                error = "the frame times file name is empty";
                return ParseResult::Error;
            }
            o.frameTimes = value;
        } else if (name == "--jobs") {
            // 0 is refused here because main reads a job count of 0 as not given and then works
            // out the number itself.
            if (!parseUnsigned(value, mostJobs, number) || number == 0) {
                error = shown + " is not a whole number from 1 to " + std::to_string(mostJobs);
                return ParseResult::Error;
            }
            o.jobs = uint32_t(number);
            // Needed beside the number so that even "--jobs 1" is refused together with --segment.
            jobsGiven = true;
        } else if (name == "--segment") {
            if (!parseSegment(value, o.segment)) {
                error = shown + " is not a segment K/N with K from 1 to N and N at most " +
                        std::to_string(mostSegments);
                return ParseResult::Error;
            }
        }
    }
    if (o.join) {
        // Names the first offending option as typed, whichever side of --join it stood on. The
        // output, --data and --offscreen are not in the list and stay allowed.
        for (const std::string& option : given)
            for (const char* rendering : renderingOptions)
                if (option == rendering) {
                    error = option + " cannot go with --join: the parts were rendered with their options";
                    return ParseResult::Error;
                }
        if (o.parts.empty()) {
            error = "--join needs the parts to join";
            return ParseResult::Error;
        }
        return ParseResult::Run;
    }
    if (o.segment.count > 0) {
        if (jobsGiven) {
            error = "--segment renders one segment in this process; it cannot go with --jobs";
            return ParseResult::Error;
        }
        // Without a given seed the time of day would pick one, and segments rendered in separate
        // runs would show different particles.
        if (!o.seedGiven) {
            error = "--segment needs --seed, so that every segment draws the same particles";
            return ParseResult::Error;
        }
    }
    // A job count of 0 passes, since defaultJobs returns 1 when a frame times file is named.
    if (!o.frameTimes.empty() && o.jobs > 1) {
        error = "--frame-times times the frames of one process; it goes with --jobs 1";
        return ParseResult::Error;
    }
    if (!checkTogether(o, pictureGiven, error)) return ParseResult::Error;
    return ParseResult::Run;
}

}  // namespace capture
