// The capture's command line, parsed in-process: what each option sets, what the
// defaults become, and every refusal with its message.
#include "capture/options.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

using namespace capture;

namespace {

// Feeds tables of command lines to parseOptions and compares the whole outcome. parse turns a list
// of words into an argv, runs the parser and returns its result, options and error text together.
// An accepted line is paired with an Options made by with, which lets a lambda change a fresh
// default, and expectSame compares the two field by field. A refused line is paired with the full
// text of its message. The help test checks instead when a request for help wins over other words,
// and that the text keeps up with the options and the format table.
struct Parsed {
    ParseResult result;
    Options options;
    std::string error;
};

// Takes the words by value because it adds the program name to them and hands out writable
// pointers into the strings, which must live until the parser returns.
Parsed parse(std::vector<std::string> args) {
    // Stands for argv[0]. It goes in before any pointer is taken: inserting shifts or reallocates
    // the strings, and pointers collected earlier would dangle.
    args.insert(args.begin(), "velorin-capture");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // Ends the array with a null pointer, as main's argv does. The count passed below is that of
    // args, so it includes the program name but not this entry: no words at all give a count of 1.
    argv.push_back(nullptr);
    // Built before the call because the parser fills its options and error through references. The
    // Error here is a placeholder that the returned result replaces.
    Parsed p{ParseResult::Error, {}, {}};
    p.result = parseOptions(int(args.size()), argv.data(), p.options, p.error);
    return p;
}

// Times in Options are whole nanoseconds. The constant is 64 bits wide because the products need
// it: 3600 * second is 3.6e12, far past 32 bits.
constexpr uint64_t second = 1000000000ull;

// An Options with the given changes from the defaults.
template <class Change>
Options with(Change change) {
    Options o;
    // The expected picture is written out since the parser settles it from the video size: 1080
    // lines at 4:3 are 1080 * 4 / 3 = 1440 wide. A case that changes the video size therefore has
    // to state its picture as well.
    o.picture = {1440, 1080};
    change(o);
    return o;
}

// One accepted command line. args leaves out the program name, which parse adds, and expected is a
// complete Options, so a case also checks that its words change nothing else.
struct GoodCase {
    const char* name;
    std::vector<std::string> args;
    Options expected;
};

// Uses EXPECT throughout, so one run shows all the differing fields of a case. A field added to
// Options goes unchecked by the table until it gets a line here.
void expectSame(const Options& got, const Options& want) {
    EXPECT_EQ(got.output, want.output);
    EXPECT_EQ(got.format, want.format);
    EXPECT_EQ(got.video.width, want.video.width);
    EXPECT_EQ(got.video.height, want.video.height);
    EXPECT_EQ(got.picture.width, want.picture.width);
    EXPECT_EQ(got.picture.height, want.picture.height);
    // Numerator and denominator are compared separately, so a rate has to be kept as typed: 2/2
    // must stay {2, 2} and not become {1, 1}.
    EXPECT_EQ(got.rate.num, want.rate.num);
    EXPECT_EQ(got.rate.den, want.rate.den);
    // The --seed 0 case expects no other change than this flag. Without this comparison a parser
    // that ignored a seed of 0 would pass.
    EXPECT_EQ(got.seedGiven, want.seedGiven);
    EXPECT_EQ(got.seed, want.seed);
    EXPECT_EQ(got.startNs, want.startNs);
    EXPECT_EQ(got.durationNs, want.durationNs);
    EXPECT_EQ(got.dataFolder, want.dataFolder);
    EXPECT_EQ(got.crf, want.crf);
    EXPECT_EQ(got.preset, want.preset);
    EXPECT_EQ(got.offscreen, want.offscreen);
    EXPECT_EQ(got.frameTimes, want.frameTimes);
    EXPECT_EQ(got.jobs, want.jobs);
    EXPECT_EQ(got.segment.index, want.segment.index);
    EXPECT_EQ(got.segment.count, want.segment.count);
    EXPECT_EQ(got.join, want.join);
    EXPECT_EQ(got.parts, want.parts);
}

TEST(CaptureOptions, GoodOptionsSetWhatTheySay) {
    // The expected values are computed while the table is built, before the first line is parsed.
    // Where a case leaves its lambda empty, the words must give the same result as no words at
    // all, as with --start 0 and --format mp4.
    const GoodCase cases[] = {
        {"nothing: 1080p60 MP4, the 4:3 picture in it", {}, with([](Options&) {})},
        {"-o", {"-o", "show.mp4"}, with([](Options& o) { o.output = "show.mp4"; })},
        {"--output with =", {"--output=out/v.mp4"}, with([](Options& o) { o.output = "out/v.mp4"; })},
        {"--size 1280x720", {"--size", "1280x720"}, with([](Options& o) {
             o.video = {1280, 720};
             // The height decides: 720 * 4 / 3 = 960, which fits in 1280.
             o.picture = {960, 720};
         })},
        {"--size with =", {"--size=320x240"}, with([](Options& o) {
             o.video = {320, 240};
             // The video is 4:3 already, so the picture fills it.
             o.picture = {320, 240};
         })},
        {"a wide video: the picture is pillarboxed", {"--size", "400x240"}, with([](Options& o) {
             o.video = {400, 240};
             // The height limits the picture: 240 * 4 / 3 = 320, which leaves 80 of the 400
             // columns outside it.
             o.picture = {320, 240};
         })},
        {"a tall video: the picture is letterboxed", {"--size", "1000x1000"}, with([](Options& o) {
             o.video = {1000, 1000};
             // The full height would need 1333 columns, so the width limits the picture: 1000 * 3
             // / 4 = 750.
             o.picture = {1000, 750};
         })},
        {"the default picture keeps even sides", {"--size", "260x200"}, with([](Options& o) {
             o.video = {260, 200};
             // At full width the height would be 260 * 3 / 4 = 195, which is odd. A 4:3 size with
             // two even sides is a multiple of 8x6, and the largest that fits is 32 times that,
             // 256x192; 33 times would be 264 wide.
             o.picture = {256, 192};
         })},
        {"--picture", {"--size", "1280x720", "--picture", "640x480"}, with([](Options& o) {
             o.video = {1280, 720};
             o.picture = {640, 480};
         })},
        {"--picture of the smallest size, given first", {"--picture", "128x128", "--size", "128x128"},
         with([](Options& o) {
             o.video = {128, 128};
             // The picture given first has to survive the --size that follows. If it were worked
             // out again from the video it would be 128x96, which is below the smallest height
             // accepted.
             o.picture = {128, 128};
         })},
        {"--fps N", {"--fps", "30"}, with([](Options& o) { o.rate = {30, 1}; })},
        {"--fps N/D", {"--fps", "30000/1001"}, with([](Options& o) { o.rate = {30000, 1001}; })},
        {"--fps at the top of its range", {"--fps", "1000"}, with([](Options& o) { o.rate = {1000, 1}; })},
        {"--fps of exactly 1, as N/D", {"--fps=2/2"}, with([](Options& o) { o.rate = {2, 2}; })},
        {"the last --fps counts", {"--fps", "30", "--fps", "25"}, with([](Options& o) { o.rate = {25, 1}; })},
        {"--seed 0", {"--seed", "0"}, with([](Options& o) { o.seedGiven = true; })},
        {"--seed at its largest", {"--seed", "4294967295"}, with([](Options& o) {
             o.seedGiven = true;
             // The largest 32-bit unsigned value, 2^32 - 1. The refusal table has the next number,
             // 4294967296, so the two cases pin the limit from both sides.
             o.seed = 4294967295u;
         })},
        {"--start in whole seconds", {"--start", "12"}, with([](Options& o) { o.startNs = 12 * second; })},
        {"--start with decimals", {"--start", "2.5"}, with([](Options& o) { o.startNs = 2 * second + second / 2; })},
        {"--start with no whole part", {"--start", ".25"}, with([](Options& o) { o.startNs = second / 4; })},
        {"--start to the nanosecond", {"--start", "0.000000001"}, with([](Options& o) { o.startNs = 1; })},
        {"--start 0", {"--start", "0"}, with([](Options&) {})},
        {"--duration", {"--duration", "3"}, with([](Options& o) { o.durationNs = 3 * second; })},
        {"--duration of the longest", {"--duration", "3600.000"}, with([](Options& o) { o.durationNs = 3600 * second; })},
        {"--crf 0", {"--crf", "0"}, with([](Options& o) { o.crf = 0; })},
        {"--crf 51", {"--crf", "51"}, with([](Options& o) { o.crf = 51; })},
        {"--preset ultrafast", {"--preset", "ultrafast"}, with([](Options& o) { o.preset = "ultrafast"; })},
        {"--preset veryslow", {"--preset=veryslow"}, with([](Options& o) { o.preset = "veryslow"; })},
        {"--format mp4", {"--format", "mp4"}, with([](Options&) {})},
        {"--format png allows odd sides", {"--format", "png", "--size", "321x241"}, with([](Options& o) {
             o.format = Format::Png;
             // Odd sides are refused for H.264 because of yuv420p, and that rule must not reach
             // PNG. The default picture is still rounded to even sides, so it becomes 320x240
             // inside 321x241.
             o.video = {321, 241};
             o.picture = {320, 240};
         })},
        {"--data", {"--data", "/srv/velorin data"}, with([](Options& o) { o.dataFolder = "/srv/velorin data"; })},
        {"--offscreen", {"--offscreen"}, with([](Options& o) { o.offscreen = true; })},
        {"--frame-times", {"--frame-times", "times.txt"}, with([](Options& o) { o.frameTimes = "times.txt"; })},
        {"--frame-times with one job", {"--frame-times", "t", "--jobs", "1"}, with([](Options& o) {
             o.frameTimes = "t";
             // One job given outright is accepted together with frame times; the refusal table has
             // the same pair with two jobs.
             o.jobs = 1;
         })},
        {"--jobs", {"--jobs", "8"}, with([](Options& o) { o.jobs = 8; })},
        {"--jobs at its most", {"--jobs=256"}, with([](Options& o) { o.jobs = 256; })},
        {"--segment with its seed", {"--segment", "3/8", "--seed", "1"}, with([](Options& o) {
             // The index counts from 1, so this is the third of eight. The seed is part of the
             // case because a segment without one is refused.
             o.segment = {3, 8};
             o.seedGiven = true;
             o.seed = 1;
         })},
        {"the last of one segment", {"--seed", "2", "--segment=1/1"}, with([](Options& o) {
             // The index may equal the count, and a split into one segment is valid. Here the seed
             // comes before the segment, the other way round from the case above, so the order of
             // the two must not matter.
             o.segment = {1, 1};
             o.seedGiven = true;
             o.seed = 2;
         })},
        {"--join with its parts, the output and the data",
         {"--join", "a.mp4", "b.mp4", "-o", "v.mp4", "c.mp4", "--data", "d"}, with([](Options& o) {
             o.join = true;
             o.picture = {};  // the parts' own
             // Bare words after --join are collected in the order given. c.mp4 still counts as a
             // part although -o and its value stand before it, and v.mp4 does not, being the value
             // of -o.
             o.parts = {"a.mp4", "b.mp4", "c.mp4"};
             o.output = "v.mp4";
             o.dataFolder = "d";
         })},
        {"everything at once",
         {"--format", "png", "-o", "frames", "--size", "640x480", "--picture", "320x240", "--fps", "24000/1001",
          "--seed", "7", "--start", "4", "--duration", "0.5", "--crf", "18", "--preset", "slow", "--data", "d",
          "--offscreen"},
         with([](Options& o) {
             o.format = Format::Png;
             o.output = "frames";
             o.video = {640, 480};
             // Differs from the default on purpose: a 640x480 video would otherwise get a 640x480
             // picture, and a lost --picture has to show.
             o.picture = {320, 240};
             o.rate = {24000, 1001};
             o.seedGiven = true;
             o.seed = 7;
             o.startNs = 4 * second;
             // The 0.5 on the command line, 500000000 ns.
             o.durationNs = second / 2;
             o.crf = 18;
             o.preset = "slow";
             o.dataFolder = "d";
             o.offscreen = true;
         })},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.args);
        // Fatal, because the options of a refused line mean nothing. It ends the whole test, so
        // the cases after the first refused one are not run; the parser's message is printed to
        // show why.
        ASSERT_EQ(p.result, ParseResult::Run) << p.error;
        // A successful parse must leave the error text empty, not just return Run.
        EXPECT_EQ(p.error, "");
        expectSame(p.options, c.expected);
    }
}

// Covers help alone, after a good option and before bad ones. Once help has been asked for, a
// value out of range or an unknown option later in the line no longer matters.
TEST(CaptureOptions, HelpIsAskedForWhereverItStands) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--size", "320x240", "-h"}, {"--help", "--crf", "99"}, {"--help", "--colour"}}) {
        // The last word labels the run. Taking back() needs a list that is not empty, which holds
        // for the ones above.
        SCOPED_TRACE(args.back());
        EXPECT_EQ(parse(args).result, ParseResult::Help);
    }
    // Options are read in order: a bad one before the question is refused first.
    EXPECT_EQ(parse({"--crf", "99", "--help"}).result, ParseResult::Error);
    // And the help names every option it accepts.
    const std::string help = helpText();
    // A plain substring search, so the pairs must appear in the help exactly as spelled here, with
    // the comma and one space. An option added to the parser has to be added to this list by hand.
    for (const char* option : {"-o, --output", "--format", "--size", "--picture", "--fps", "--seed", "--start",
                               "--duration", "--crf", "--preset", "--jobs", "--segment", "--join", "--data",
                               "--frame-times", "--offscreen", "-h, --help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // And every format, with its default output, however the lines wrap.
    std::string words;
    // Turns each run of white space into one space and drops it at the start, so "a:\n    b"
    // becomes "a: b". A white space character is kept only when words is not empty and does not
    // already end in a space. The casts matter because isspace is undefined for a negative char.
    for (char c : help)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!words.empty() && words.back() != ' '))
            words += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    for (const FormatRow& row : formatTable()) {
        // The row's own help has to use single spaces between words, since the text searched has
        // no longer runs left in it.
        EXPECT_NE(words.find(std::string(row.name) + ": " + row.help), std::string::npos) << row.name;
        EXPECT_NE(words.find(std::string("(default ") + row.defaultOutput + ")"), std::string::npos) << row.name;
    }
}

// One refused command line. message is the complete text, not a part of it, so a change of wording
// in the parser has to be made here too.
struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

TEST(CaptureOptions, BadOptionsAreRefusedWithTheirMessage) {
    // Several rows sit just past a limit whose last good value is in the accepted table: 52 for
    // --crf, 257 for --jobs, 1001 for --fps. Sizes have two limits: 2000000 is not read as a size
    // at all, while 100000 is read and then refused as over 8192. 8194 is even, so the row for a
    // large side does not run into the rule against odd ones. A rate without a denominator is
    // reported with the 1 it gets, as 1001/1.
    const Refusal cases[] = {
        {"unknown option", {"--colour", "red"}, "unknown option '--colour'"},
        {"unknown short option", {"-x"}, "unknown option '-x'"},
        {"a bare word", {"video.mp4"}, "unknown option 'video.mp4'"},
        {"= only after two dashes", {"-o=v.mp4"}, "unknown option '-o=v.mp4'"},
        {"a value missing at the end", {"--size", "320x240", "--fps"}, "option --fps needs a value"},
        {"-o without its path", {"-o"}, "option -o needs a value"},
        {"empty output path", {"-o", ""}, "the output path is empty"},
        {"empty output path with =", {"--output="}, "the output path is empty"},
        {"unknown format", {"--format", "gif"}, "--format: 'gif' is neither mp4 nor png"},
        {"format in capitals", {"--format", "MP4"}, "--format: 'MP4' is neither mp4 nor png"},
        {"size without x", {"--size", "320by240"}, "--size: '320by240' is not a size WIDTHxHEIGHT"},
        {"negative size", {"--size", "-320x240"}, "--size: '-320x240' is not a size WIDTHxHEIGHT"},
        {"size without a height", {"--size", "320x"}, "--size: '320x' is not a size WIDTHxHEIGHT"},
        {"size past a million", {"--size", "2000000x10"}, "--size: '2000000x10' is not a size WIDTHxHEIGHT"},
        {"zero side", {"--size", "0x240"}, "the video size 0x240 has a zero side"},
        {"odd side for yuv420p", {"--size", "321x240"},
         "the video size 321x240 has an odd side; H.264 in yuv420p needs even sides"},
        {"too large", {"--size", "8194x4000"}, "the video size 8194x4000 is too large (at most 8192 a side)"},
        {"absurdly large", {"--size", "100000x100000"},
         "the video size 100000x100000 is too large (at most 8192 a side)"},
        {"unreadable picture size", {"--picture", "640"}, "--picture: '640' is not a size WIDTHxHEIGHT"},
        {"picture wider than the video", {"--size", "320x240", "--picture", "400x240"},
         "the picture size 400x240 does not fit in the video size 320x240"},
        {"picture smaller than the trail's square", {"--size", "320x240", "--picture", "100x75"},
         "the picture size 100x75 is too small (at least 128x128: the trail reads a square of that size)"},
        {"a video too small for the default picture", {"--size", "160x120"},
         "the picture size 160x120 is too small (at least 128x128: the trail reads a square of that size)"},
        {"zero frame rate", {"--fps", "0"}, "--fps: '0' is not a frame rate N or N/D of positive whole numbers"},
        {"zero denominator", {"--fps", "30/0"}, "--fps: '30/0' is not a frame rate N or N/D of positive whole numbers"},
        {"empty denominator", {"--fps", "30/"}, "--fps: '30/' is not a frame rate N or N/D of positive whole numbers"},
        {"decimal frame rate", {"--fps", "29.97"},
         "--fps: '29.97' is not a frame rate N or N/D of positive whole numbers"},
        {"below one frame a second", {"--fps", "1/2"}, "the frame rate 1/2 is outside 1 to 1000 frames a second"},
        {"above a thousand", {"--fps", "1001"}, "the frame rate 1001/1 is outside 1 to 1000 frames a second"},
        {"negative seed", {"--seed", "-1"}, "--seed: '-1' is not a whole number from 0 to 4294967295"},
        {"seed past 32 bits", {"--seed", "4294967296"},
         "--seed: '4294967296' is not a whole number from 0 to 4294967295"},
        {"seeds are whole", {"--seed", "1.5"}, "--seed: '1.5' is not a whole number from 0 to 4294967295"},
        {"three parts", {"--duration", "1.2.3"}, "--duration: '1.2.3' is not a number of seconds from 0 to 3600"},
        {"a trailing dot", {"--start", "1."}, "--start: '1.' is not a number of seconds from 0 to 3600"},
        {"a dot alone", {"--start", "."}, "--start: '.' is not a number of seconds from 0 to 3600"},
        {"ten decimals", {"--start", "0.0000000001"},
         "--start: '0.0000000001' is not a number of seconds from 0 to 3600"},
        {"past an hour", {"--start", "3600.5"}, "--start: '3600.5' is not a number of seconds from 0 to 3600"},
        {"negative start", {"--start", "-1"}, "--start: '-1' is not a number of seconds from 0 to 3600"},
        {"zero duration", {"--duration", "0.000"}, "--duration: '0.000': the duration must be more than 0"},
        {"crf past 51", {"--crf", "52"}, "--crf: '52' is not a whole number from 0 to 51"},
        {"crf empty", {"--crf="}, "--crf: '' is not a whole number from 0 to 51"},
        {"unknown preset", {"--preset", "quick"}, "--preset: 'quick' is not an x264 preset (ultrafast ... veryslow)"},
        {"frame times without a file", {"--frame-times="}, "the frame times file name is empty"},
        {"the first bad option is the one reported", {"--crf", "99", "--format", "gif"},
         "--crf: '99' is not a whole number from 0 to 51"},
        {"no jobs", {"--jobs", "0"}, "--jobs: '0' is not a whole number from 1 to 256"},
        {"too many jobs", {"--jobs", "257"}, "--jobs: '257' is not a whole number from 1 to 256"},
        {"segment 0", {"--segment", "0/3", "--seed", "1"},
         "--segment: '0/3' is not a segment K/N with K from 1 to N and N at most 10000"},
        {"segment past the last", {"--segment", "4/3", "--seed", "1"},
         "--segment: '4/3' is not a segment K/N with K from 1 to N and N at most 10000"},
        {"segment without its count", {"--segment", "3", "--seed", "1"},
         "--segment: '3' is not a segment K/N with K from 1 to N and N at most 10000"},
        {"segment without a seed", {"--segment", "1/2"},
         "--segment needs --seed, so that every segment draws the same particles"},
        {"segment and jobs", {"--segment", "1/2", "--seed", "1", "--jobs", "2"},
         "--segment renders one segment in this process; it cannot go with --jobs"},
        {"frame times of several jobs", {"--frame-times", "t", "--jobs", "2"},
         "--frame-times times the frames of one process; it goes with --jobs 1"},
        {"join without parts", {"--join", "-o", "v.mp4"}, "--join needs the parts to join"},
        {"join with a setting of its own", {"--join", "a.mp4", "--fps", "30"},
         "--fps cannot go with --join: the parts were rendered with their options"},
        {"parts before --join", {"a.mp4", "--join"}, "unknown option 'a.mp4'"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.args);
        // Not fatal, unlike the check on accepted lines: the message is still worth comparing, and
        // the remaining rows still run.
        EXPECT_EQ(p.result, ParseResult::Error);
        EXPECT_EQ(p.error, c.message);
    }
}

}  // namespace
