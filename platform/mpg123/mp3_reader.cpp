// MP3 decoding through libmpg123.
#include "platform/mp3_reader.h"

#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/posix/regular_file.h"

namespace platform::mp3 {
namespace {

// mpg123_init is required once per process by older libmpg123 and harmless on newer.
bool libraryReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

// What a file that is not MP3 is, from its first bytes, where that is a common mistake
// (music saved in another format under the MP3's name).
std::string notMp3(const unsigned char* head, size_t bytes) {
    const auto starts = [&](const char* magic, size_t at = 0) {
        const size_t n = std::strlen(magic);
        return bytes >= at + n && std::memcmp(head + at, magic, n) == 0;
    };
    if (starts("RIFF") && starts("WAVE", 8)) return "a WAV file, not MP3";
    if (starts("OggS")) return "an Ogg file, not MP3";
    if (starts("fLaC")) return "a FLAC file, not MP3";
    if (starts("ftyp", 4)) return "an MP4 file, not MP3";
    return "not an MP3 file";
}

// A file must yield this many MPEG frames of one format, decoded whole, before it counts
// as an MP3. libmpg123 already confirms a frame header by finding the next one; decoding
// a few frames on top of that turns away the rarer chance runs of headers in random
// bytes or in a JPEG (whose markers start with 0xFF). A file that is truly this short
// still opens when its frames run to the end of the file.
constexpr int kFramesToCheck = 3;

}  // namespace

struct Reader::Decoder {
    mpg123_handle_struct* handle = nullptr;
    bool ended = false;
    // What open() decoded to check the file, handed out before anything else.
    std::vector<int16_t> firstFrames;
    bool firstFramesQueued = false;
    // Decoded samples not yet handed out: in firstFrames or in libmpg123's own buffer,
    // which stays valid until the next frame is decoded.
    const int16_t* pending = nullptr;
    size_t pendingFrames = 0;
};

Reader::Reader() : decoder_(std::make_unique<Decoder>()) {}

Reader::~Reader() { close(); }

void Reader::close() {
    Decoder& d = *decoder_;
    if (d.handle) {
        mpg123_close(d.handle);
        mpg123_delete(d.handle);
        d.handle = nullptr;
    }
    rate_ = 0;
    failure_.clear();
    d.ended = false;
    d.firstFrames.clear();
    d.firstFrames.shrink_to_fit();
    d.firstFramesQueued = false;
    d.pending = nullptr;
    d.pendingFrames = 0;
}

bool Reader::open(const char* path) {
    close();
    Decoder& d = *decoder_;
    // Closing clears the reason: each failure below closes first, then says why.
    const auto fail = [&](std::string why) {
        close();
        failure_ = std::move(why);
        return false;
    };
    if (!path) return fail("no file name");
    if (!libraryReady()) return fail("cannot be decoded (libmpg123 does not start)");
    int err = MPG123_OK;
    d.handle = mpg123_new(nullptr, &err);
    if (!d.handle) return fail("cannot be decoded (libmpg123 does not start)");

    // Quiet: a bad file is an ordinary event here, not worth a line on stderr.
    // No Frankenstein streams: the format fixed by the first frame holds to the end.
    mpg123_param(d.handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN, 0.0);
    // Only stereo s16 at any standard rate: libmpg123 doubles mono itself and never
    // resamples, so the stream keeps the file's own rate.
    mpg123_format_none(d.handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(d.handle, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);

    // Opened here rather than by libmpg123, which would block on a FIFO and read a
    // device without end: only a regular file is read. The descriptor is the stream's
    // own, closed by libmpg123's cleanup when the stream closes.
    std::string why;
    const int fd = openRegularFile(path, false, why);
    if (fd < 0) return fail("cannot be opened (" + why + ")");
    // Its first bytes, for the reason it is refused, should it be; read in place, so that
    // libmpg123 still starts at the beginning.
    unsigned char head[12] = {};
    ssize_t headBytes;
    do headBytes = ::pread(fd, head, sizeof head, 0);
    while (headBytes < 0 && errno == EINTR);
    if (headBytes == 0) {
        ::close(fd);
        return fail("empty");
    }
    const std::string notAudio = notMp3(head, headBytes > 0 ? size_t(headBytes) : 0);
    using ReadCall = mpg123_ssize_t (*)(void*, void*, size_t);
    using SeekCall = off_t (*)(void*, off_t, int);
    using CleanupCall = void (*)(void*);
    const ReadCall readFile = [](void* file, void* buffer, size_t bytes) -> mpg123_ssize_t {
        ssize_t got;
        do got = ::read(*static_cast<int*>(file), buffer, bytes);
        while (got < 0 && errno == EINTR);
        return got;
    };
    const SeekCall seekFile = [](void* file, off_t offset, int whence) { return ::lseek(*static_cast<int*>(file), offset, whence); };
    const CleanupCall closeFile = [](void* file) {
        ::close(*static_cast<int*>(file));
        delete static_cast<int*>(file);
    };
    auto* file = new int(fd);
    if (mpg123_replace_reader_handle(d.handle, readFile, seekFile, closeFile) != MPG123_OK) {
        closeFile(file);
        return fail("cannot be decoded (libmpg123 takes no reader)");
    }
    // From here the stream owns the descriptor: closing the stream cleans it up.
    if (mpg123_open_handle(d.handle, file) != MPG123_OK) return fail(notAudio);

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(d.handle, &rate, &channels, &encoding) != MPG123_OK ||
        channels != 2 || encoding != MPG123_ENC_SIGNED_16 || rate <= 0) {
        // A tag (ID3, as a tagger leaves a file whose audio was cut away) and no frame.
        const bool tagged = (mpg123_meta_check(d.handle) & (MPG123_ID3 | MPG123_NEW_ID3)) != 0;
        return fail(tagged ? std::string("no audio in it (a tag, and no MPEG audio after it)") : notAudio);
    }
    mpg123_frameinfo info{};
    if (mpg123_info(d.handle, &info) != MPG123_OK) return fail(notAudio);
    if (info.layer != 3) return fail("MPEG layer " + std::to_string(info.layer) + " audio, not MP3");
    rate_ = uint32_t(rate);

    // Decode frame by frame until enough have come out whole, keeping the samples.
    // Gapless decoding turns the first frames (the encoder's delay, two of them at the
    // 576-sample frames of the lower rates) into no samples: go on until some come out.
    int frames = 0;
    for (int attempt = 0; attempt < 4 * kFramesToCheck && (frames < kFramesToCheck || d.firstFrames.empty());
         ++attempt) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(d.handle, &frameNumber, &audio, &bytes);
        if (result == MPG123_DONE) break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) return fail(notAudio);
        if (result == MPG123_OK) ++frames;
        const auto* samples = reinterpret_cast<const int16_t*>(audio);
        d.firstFrames.insert(d.firstFrames.end(), samples, samples + bytes / sizeof(int16_t));
    }
    if (frames == 0 || d.firstFrames.empty()) return fail("no audio in it");
    return true;
}

size_t Reader::read(int16_t* out, size_t maxFrames) {
    Decoder& d = *decoder_;
    if (!d.handle) return 0;
    size_t written = 0;
    while (written < maxFrames) {
        if (d.pendingFrames > 0) {
            const size_t n = std::min(maxFrames - written, d.pendingFrames);
            std::copy_n(d.pending, 2 * n, out + 2 * written);
            d.pending += 2 * n;
            d.pendingFrames -= n;
            written += n;
            continue;
        }
        if (!d.firstFramesQueued) {
            d.pending = d.firstFrames.data();
            d.pendingFrames = d.firstFrames.size() / 2;
            d.firstFramesQueued = true;
            continue;
        }
        if (d.ended) break;
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(d.handle, &frameNumber, &audio, &bytes);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            d.ended = true;
            break;
        }
        d.pending = reinterpret_cast<const int16_t*>(audio);
        d.pendingFrames = bytes / 4;
    }
    return written;
}

}  // namespace platform::mp3
