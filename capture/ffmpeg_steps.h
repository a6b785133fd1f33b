// capture/ffmpeg_steps.h: the ffmpeg command lines of a capture, and its soundtrack.
//
// Frames go to an encoder as raw RGB rows, bottom row first, as GL reads them; the
// encoder flips them, sets them on the video's black bars and writes the format's file
// (formats.h). A format whose file holds the sound gets it in a second step that copies
// the video and adds the music; the parts of a segmented capture get their description
// instead, and the music once, when they are joined.
#pragma once
#include "capture/options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// The encoder for frames from `firstIndex` on, fed through its stdin, into `file` (a
// folder format's numbered-file pattern).
std::vector<std::string> encoderArguments(const Options& options, const std::string& file, uint64_t firstIndex,
                                          int threads);
// The finished file from the encoded video (ffmpeg's input arguments for it) and, when
// `wav` is not empty, the soundtrack as AAC. `comment` goes in the file's comment tag;
// nothing else of the inputs' metadata is kept.
std::vector<std::string> muxArguments(const std::vector<std::string>& videoInput, const std::string& wav,
                                      const std::string& comment, const std::string& output);
// An ffconcat list of these files, in order, for ffmpeg's concat demuxer, with each
// one's duration in nanoseconds: a file's own figure is rounded to the millisecond,
// which would shift every part after it.
std::string concatList(const std::vector<std::string>& files, const std::vector<uint64_t>& durations);

// The music under frames [first, first + frames) at this rate: exactly as long as the
// frames, sample s of frame i's start at i * D * rate / N; silence without music.
bool writeSoundtrack(const std::string& path, FrameRate rate, uint64_t first, uint64_t frames, std::string& error);

}  // namespace capture
