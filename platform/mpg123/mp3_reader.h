// platform/mpg123/mp3_reader.h: one MP3 file read through libmpg123, as interleaved
// stereo signed 16-bit frames at the file's own rate. Private to the platform layer:
// the sound core decodes with it on its decoder threads, decodeWholeFile in one go.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct mpg123_handle_struct;

namespace platform::mp3 {

class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // Opens the file and decodes its first frames to be sure it is MPEG layer III audio.
    // False, silently, for anything else; the reader is then closed.
    bool open(const char* path);
    void close();

    uint32_t rate() const { return rate_; }

    // Up to maxFrames frames into out (2 x maxFrames samples). 0 at the end of the audio;
    // a damaged frame ends it too, so a truncated file yields what was whole.
    size_t read(int16_t* out, size_t maxFrames);

private:
    mpg123_handle_struct* handle_ = nullptr;
    uint32_t rate_ = 0;
    bool ended_ = false;
    // What open() decoded to check the file, handed out before anything else.
    std::vector<int16_t> firstFrames_;
    bool firstFramesQueued_ = false;
    // Decoded samples not yet handed out: in firstFrames_ or in libmpg123's own buffer,
    // which stays valid until the next frame is decoded.
    const int16_t* pending_ = nullptr;
    size_t pendingFrames_ = 0;
};

}  // namespace platform::mp3
