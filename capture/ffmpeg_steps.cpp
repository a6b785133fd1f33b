/*
 * Builds the argument lists for a capture's ffmpeg runs, without starting anything. The encoder's
 * list joins shared quiet options, a description of the raw input, a filter chain and the format
 * row's own output arguments, so no code here asks which format it is. The mux list copies encoded
 * video and adds sound and a comment tag where given. The other two functions prepare input files:
 * a list of parts and a WAV cut from the music.
 */
#include "capture/ffmpeg_steps.h"

#include "audio/music_player.h"
#include "audio/wav_file.h"
#include "capture/segments.h"
#include "sound/sound_decode.h"

#include <cstdio>

namespace capture {
namespace {

std::string sizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// With -nostdin ffmpeg could not be answered if it asked about overwriting, so -y settles that
// beforehand.
const std::vector<std::string> quiet = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};

}  // namespace

std::vector<std::string> encoderArguments(const Options& o, const std::string& file, uint64_t firstIndex,
                                          int threads) {
    const FormatRow& row = formatRow(o.format);
    std::string filters = "vflip";
    // Centres the picture: 1440x1080 in a 1920x1080 video gives pad=1920:1080:240:0. The halves
    // round down, so an odd leftover puts the wider bar on the right or at the bottom.
    if (o.picture.width != o.video.width || o.picture.height != o.video.height)
        filters += ",pad=" + std::to_string(o.video.width) + ":" + std::to_string(o.video.height) + ":" +
                   std::to_string((o.video.width - o.picture.width) / 2) + ":" +
                   std::to_string((o.video.height - o.picture.height) / 2) + ":color=black";
    filters += row.extraFilters;
    std::vector<std::string> args = quiet;
    // Raw video has no header, so pixel format, size and rate must stand before -i to describe the
    // input.
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", sizeText(o.picture), "-framerate",
                             std::to_string(o.rate.num) + "/" + std::to_string(o.rate.den), "-i", "pipe:0", "-vf",
                             filters});
    EncoderTarget target;
    target.file = file;
    target.firstIndex = firstIndex;
    target.crf = o.crf;
    target.preset = o.preset;
    target.threads = threads;
    const std::vector<std::string> output = row.encoderOutput(target);
    args.insert(args.end(), output.begin(), output.end());
    return args;
}

std::vector<std::string> muxArguments(const std::vector<std::string>& videoInput, const std::string& wav,
                                      const std::string& comment, const std::string& output) {
    std::vector<std::string> args = quiet;
    args.insert(args.end(), videoInput.begin(), videoInput.end());
    // The WAV is the second input, hence 1:a:0 below; the three tests on wav have to agree.
    if (!wav.empty()) args.insert(args.end(), {"-i", wav});
    args.insert(args.end(), {"-map", "0:v:0"});
    if (!wav.empty()) args.insert(args.end(), {"-map", "1:a:0"});
    args.insert(args.end(), {"-map_metadata", "-1", "-c:v", "copy"});
    if (!wav.empty()) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    if (!comment.empty()) args.insert(args.end(), {"-metadata", "comment=" + comment});
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", output});
    return args;
}

std::string concatList(const std::vector<std::string>& files, const std::vector<uint64_t>& durations) {
    std::string list = "ffconcat version 1.0\n";
    for (size_t i = 0; i < files.size(); ++i) {
        std::string quoted;
        // Inside single quotes nothing can be escaped, so a quote closes them, adds \' and
        // reopens: it's becomes it'\''s.
        for (char c : files[i]) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        list += "file '" + quoted + "'\n";
        // Files beyond the end of durations get no duration line. The nine-digit fraction keeps
        // its leading zeros: 1050000000 ns becomes 1.050000000.
        if (i < durations.size()) {
            char text[48];
            std::snprintf(text, sizeof text, "duration %llu.%09llu\n",
                          (unsigned long long)(durations[i] / nanosecondsPerSecond),
                          (unsigned long long)(durations[i] % nanosecondsPerSecond));
            list += text;
        }
    }
    return list;
}

bool writeSoundtrack(const std::string& path, FrameRate rate, uint64_t first, uint64_t frames, std::string& error) {
    std::vector<int16_t> samples;
    uint32_t sampleRate = 0;
    // A failed decode is no error: a rate is still needed to turn frames into sample positions.
    if (!sound::decodeWholeFile(musicFile, samples, sampleRate)) sampleRate = 44100;  // silence
    const uint64_t from = sampleAtFrame(first, rate, sampleRate);
    // The end is worked out as a position in the show, not from the frame count, so consecutive
    // ranges meet without gap or overlap.
    const uint64_t to = sampleAtFrame(first + frames, rate, sampleRate);
    return ::writeWav(path, samples, sampleRate, from, to - from, error);
}

}  // namespace capture
