// platform/mp3_reader.h: one MP3 file read as interleaved stereo signed 16-bit frames at
// the file's own rate: the sound core (sound/) decodes with it on its decoder threads,
// decodeWholeFile (sound/sound_decode.h) in one go.
//
// Every back end hands out the same samples: the encoder's delay and padding that the
// file's information frame states are left out, and so is the information frame itself.
//
// Back ends: mpg123/mp3_reader.cpp (libmpg123), win32/mp3_reader_acm.cpp (the system's
// ACM MP3 codec), web/mp3_reader_web.cpp (the browser's decoded samples, from the page's
// store).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::mp3 {

class Reader {
public:
    Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // Opens the file and decodes its first frames to be sure it is MPEG layer III audio.
    // False, silently, for anything else; the reader is then closed, and failure() says
    // why, for a line that names the file.
    bool open(const char* path);
    void close();

    uint32_t rate() const { return rate_; }
    // After open() failed: why, as words that follow the file's name ("cannot be opened
    // (No such file or directory)", "empty", "not an MP3 file", "no audio in it", ...);
    // "" when the back end does not say.
    const std::string& failure() const { return failure_; }

    // Up to maxFrames frames into out (2 x maxFrames samples). 0 at the end of the audio;
    // a damaged frame ends it too, so a truncated file yields what was whole.
    size_t read(int16_t* out, size_t maxFrames);

    struct Decoder;  // the back end's own state, opaque here

private:
    std::unique_ptr<Decoder> decoder_;
    uint32_t rate_ = 0;
    std::string failure_;
};

}  // namespace platform::mp3
