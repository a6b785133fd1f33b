// MP3 decoding through the system's ACM MP3 codec (msacm32), which every Windows has.
//
// The file is read as it plays, through a window of 64 KiB, never held whole: open()
// walks the frame headers once (the number of frames and the last one are needed for the
// trimming at the end), then the codec is handed a few frames at a time. It is handed
// only the audio frames, never the information frame (a Xing or Info frame, which some
// codecs decode as a frame of silence), and one silent frame after the last, which
// pushes out the last real frame where a codec keeps one back. What comes out is trimmed
// as libmpg123 trims its own output, so the samples are the same on every back end: the
// encoder's delay plus the decoder's 529 samples at the start, the encoder's padding at
// the end, as the LAME tag in the information frame states them (a file without one is
// left whole). Mono comes out on both channels.
#include "platform/mp3_reader.h"

#include "platform/win32/win32.h"

#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::mp3 {
namespace {

constexpr uint32_t kDecoderDelay = 529;  // samples of every layer III decoder's synthesis
constexpr int kFramesToCheck = 3;

struct FrameHeader {
    int version = 0;  // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    uint32_t rate = 0;
    uint32_t bitrate = 0;  // kbit/s
    uint32_t bytes = 0;
    uint32_t samples = 0;  // per channel
    int channels = 0;
    bool crc = false;
};

// The header at p (at least 4 bytes), if it is a layer III frame's.
bool parseHeader(const uint8_t* p, FrameHeader& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const uint16_t mpeg1Rates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const uint16_t mpeg2Rates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const uint32_t sampleRates[3] = {44100, 48000, 32000};
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.rate = sampleRates[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.bitrate = h.version == 1 ? mpeg1Rates[bitrateIndex] : mpeg2Rates[bitrateIndex];
    h.samples = h.version == 1 ? 1152 : 576;
    h.bytes = (h.version == 1 ? 144000 : 72000) * h.bitrate / h.rate + uint32_t(padding);
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    h.crc = (p[1] & 1) == 0;
    return true;
}

bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.rate == b.rate && a.channels == b.channels;
}

// Reads of the file through one buffer, refilled where a read falls outside it: the
// frames are walked and decoded in order, so nearly every read is served from it.
class FileWindow {
public:
    FileWindow() = default;
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;
    ~FileWindow() { close(); }

    bool open(const std::wstring& name) {
        close();
        file_ = name.empty() ? nullptr : _wfopen(name.c_str(), L"rb");
        if (!file_) return false;
        if (_fseeki64(file_, 0, SEEK_END) != 0) {
            close();
            return false;
        }
        const int64_t size = _ftelli64(file_);
        if (size < 0) {
            close();
            return false;
        }
        size_ = uint64_t(size);
        buffer_.resize(kBytes);
        return true;
    }
    void close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        size_ = start_ = 0;
        length_ = 0;
        buffer_.clear();
        buffer_.shrink_to_fit();
    }
    uint64_t size() const { return size_; }

    // The `bytes` bytes at `offset` (at most the window's size), valid until the next
    // call; nullptr when they are not all in the file or cannot be read.
    const uint8_t* at(uint64_t offset, size_t bytes) {
        if (!file_ || bytes > kBytes || offset > size_ || bytes > size_ - offset) return nullptr;
        if (offset < start_ || offset + bytes > start_ + length_) {
            if (_fseeki64(file_, int64_t(offset), SEEK_SET) != 0) return nullptr;
            start_ = offset;
            length_ = std::fread(buffer_.data(), 1, size_t(std::min<uint64_t>(kBytes, size_ - offset)), file_);
            if (length_ < bytes) return nullptr;
        }
        return buffer_.data() + (offset - start_);
    }

    static constexpr size_t kBytes = 65536;

private:
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;   // the file offset of buffer_[0]
    size_t length_ = 0;    // bytes of buffer_ that hold the file
};

// Where the frames of one format lie, from the first frame on, up to the first byte that
// does not start another whole one (a tag at the end, damage, a cut).
struct FrameRun {
    FrameHeader format;
    uint64_t first = 0;       // offset of the first frame
    uint32_t firstBytes = 0;
    uint64_t count = 0;
    uint64_t last = 0;        // offset of the last frame
    uint32_t lastBytes = 0;
    uint64_t end = 0;         // the byte after the last frame
};

bool findFrames(FileWindow& file, FrameRun& run) {
    const uint64_t size = file.size();
    uint64_t at = 0;
    if (const uint8_t* id3 = file.at(0, 10); id3 && std::memcmp(id3, "ID3", 3) == 0) {
        const uint32_t tagSize = (uint32_t(id3[6] & 0x7F) << 21) | (uint32_t(id3[7] & 0x7F) << 14) |
                                 (uint32_t(id3[8] & 0x7F) << 7) | uint32_t(id3[9] & 0x7F);
        at = 10 + uint64_t(tagSize) + ((id3[5] & 0x10) ? 10 : 0);
    }
    // The first frame is one whose successor starts where it ends (or that ends the file).
    bool found = false;
    for (; at + 4 <= size; ++at) {
        FrameHeader h, next;
        const uint8_t* p = file.at(at, 4);
        if (!p || !parseHeader(p, h) || at + h.bytes > size) continue;
        const uint64_t after = at + h.bytes;
        if (after == size) {
            found = true;
        } else if (after + 4 <= size) {
            const uint8_t* q = file.at(after, 4);
            found = q && parseHeader(q, next) && sameStream(h, next);
        }
        if (found) {
            run.format = h;
            break;
        }
    }
    if (!found) return false;
    run.first = at;
    while (at + 4 <= size) {
        FrameHeader h;
        const uint8_t* p = file.at(at, 4);
        if (!p || !parseHeader(p, h) || !sameStream(h, run.format) || at + h.bytes > size) break;
        if (run.count == 0) run.firstBytes = h.bytes;
        ++run.count;
        run.last = at;
        run.lastBytes = h.bytes;
        at += h.bytes;
    }
    run.end = at;
    return run.count > 0;
}

// The number of audio frames an information frame states (0 when it states none), and
// the encoder's delay and padding from its LAME tag. False when the frame is not an
// information frame; delay and padding stay 0 without a LAME tag.
bool readInformationFrame(const uint8_t* frame, uint32_t bytes, const FrameHeader& h, uint32_t& frameCount,
                          uint32_t& delay, uint32_t& padding) {
    const uint32_t sideInfo = h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    uint32_t at = 4 + (h.crc ? 2 : 0) + sideInfo;
    if (at + 8 > bytes || (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0))
        return false;
    const uint32_t flags = (uint32_t(frame[at + 4]) << 24) | (uint32_t(frame[at + 5]) << 16) |
                           (uint32_t(frame[at + 6]) << 8) | frame[at + 7];
    at += 8;
    if ((flags & 1) && at + 4 <= bytes)
        frameCount = (uint32_t(frame[at]) << 24) | (uint32_t(frame[at + 1]) << 16) | (uint32_t(frame[at + 2]) << 8) |
                     frame[at + 3];
    if (flags & 1) at += 4;    // frame count
    if (flags & 2) at += 4;    // byte count
    if (flags & 4) at += 100;  // seek table
    if (flags & 8) at += 4;    // quality
    if (at + 24 <= bytes && std::memcmp(frame + at, "LAME", 4) == 0) {
        const uint8_t* p = frame + at + 21;
        delay = (uint32_t(p[0]) << 4) | (p[1] >> 4);
        padding = (uint32_t(p[1] & 0x0F) << 8) | p[2];
    }
    return true;
}

}  // namespace

struct Reader::Decoder {
    FileWindow file;
    std::vector<uint8_t> silentFrame;
    uint64_t fedUpTo = 0;       // the audio frames' bytes [fedUpTo, audioEnd) are still to be decoded
    uint64_t audioEnd = 0;
    bool fedSilence = false;
    HACMSTREAM stream = nullptr;
    int channels = 0;
    uint64_t toSkip = 0;        // decoded frames still to drop at the start
    uint64_t toHand = 0;        // frames still to hand out
    std::vector<int16_t> decoded;  // what the codec gave, not yet handed out (interleaved, its channels)
    size_t decodedAt = 0;       // samples of it already handed out or skipped
};

Reader::Reader() : decoder_(std::make_unique<Decoder>()) {}

Reader::~Reader() { close(); }

void Reader::close() {
    Decoder& d = *decoder_;
    if (d.stream) acmStreamClose(d.stream, 0);
    d.file.close();
    d.silentFrame.clear();
    d.fedUpTo = d.audioEnd = 0;
    d.fedSilence = false;
    d.stream = nullptr;
    d.channels = 0;
    d.toSkip = d.toHand = 0;
    d.decoded = {};
    d.decodedAt = 0;
    rate_ = 0;
}

namespace {
// Converts one piece of input; appends what comes out and says how much input the codec
// took (it may keep part of a frame back for the next call). False when the codec fails.
bool convert(HACMSTREAM stream, const uint8_t* input, uint32_t bytes, std::vector<int16_t>& out, uint32_t& taken) {
    taken = 0;
    // Room for the most any input can give: the smallest frames (96 bytes at 32 kbit/s
    // and 48 kHz) decode to 48 times their size, and a codec may add a frame it held
    // back. A codec that meets a full buffer may drop the rest of what it decoded.
    DWORD outputBytes = 0;
    if (acmStreamSize(stream, bytes, &outputBytes, ACM_STREAMSIZEF_SOURCE) != 0) outputBytes = 0;
    outputBytes = std::max<DWORD>(outputBytes, 64 * bytes + 4 * 1152 * 4);
    std::vector<uint8_t> source(input, input + bytes);
    std::vector<uint8_t> target(outputBytes);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = source.data();
    header.cbSrcLength = bytes;
    header.pbDst = target.data();
    header.cbDstLength = outputBytes;
    if (acmStreamPrepareHeader(stream, &header, 0) != 0) return false;
    const bool converted = acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN) == 0;
    const DWORD produced = header.cbDstLengthUsed;
    taken = header.cbSrcLengthUsed;
    acmStreamUnprepareHeader(stream, &header, 0);
    if (!converted) return false;
    const auto* samples = reinterpret_cast<const int16_t*>(target.data());
    out.insert(out.end(), samples, samples + produced / 2);
    return true;
}

// Hands the codec the next few frames' bytes (after the last frame, the silent one) and
// keeps what comes out. False when there is nothing more to decode; damage ends the
// audio too.
bool decodeMore(Reader::Decoder& d) {
    d.decoded.clear();
    d.decodedAt = 0;
    constexpr size_t kPiece = 8 * 1441;  // a few of the largest frames
    while (d.decoded.empty()) {
        uint32_t taken = 0;
        if (d.fedUpTo < d.audioEnd) {
            const size_t bytes = size_t(std::min<uint64_t>(kPiece, d.audioEnd - d.fedUpTo));
            const uint8_t* piece = d.file.at(d.fedUpTo, bytes);
            if (!piece || !convert(d.stream, piece, uint32_t(bytes), d.decoded, taken) ||
                (taken == 0 && d.decoded.empty())) {
                d.fedUpTo = d.audioEnd;
                d.fedSilence = true;
                return !d.decoded.empty();
            }
            d.fedUpTo += taken;
        } else if (!d.fedSilence) {
            d.fedSilence = true;
            if (!convert(d.stream, d.silentFrame.data(), uint32_t(d.silentFrame.size()), d.decoded, taken))
                return false;
        } else {
            return false;
        }
    }
    return true;
}
}  // namespace

bool Reader::open(const char* path) {
    close();
    Decoder& d = *decoder_;
    if (!d.file.open(win32::widen(path))) return false;

    FrameRun run;
    if (!findFrames(d.file, run)) {
        close();
        return false;
    }
    const FrameHeader& format = run.format;
    uint32_t statedFrames = 0, delay = 0, padding = 0;
    bool trimmed = false;
    uint64_t audioFrames = run.count;
    d.fedUpTo = run.first;
    const uint8_t* firstFrame = d.file.at(run.first, run.firstBytes);
    if (firstFrame && readInformationFrame(firstFrame, run.firstBytes, format, statedFrames, delay, padding)) {
        d.fedUpTo += run.firstBytes;
        --audioFrames;
        trimmed = delay != 0 || padding != 0;
    }
    // A short run of headers by chance (random bytes, a JPEG's markers) is no MP3: a few
    // frames, or every frame up to the end of the file.
    const bool toTheEnd = audioFrames > 0 && run.end == d.file.size();
    if (audioFrames == 0 || (audioFrames < uint64_t(kFramesToCheck) && !toTheEnd)) {
        close();
        return false;
    }
    const uint64_t decodedFrames = audioFrames * format.samples;
    if (trimmed) {
        d.toSkip = uint64_t(delay) + kDecoderDelay;
        // A file cut short has lost its padding with its last frames: like libmpg123, the
        // end is then left as decoded, less the decoder's delay that the start skipped.
        const bool cutShort = statedFrames != 0 && audioFrames < statedFrames;
        const uint64_t cut = uint64_t(delay) + (cutShort ? kDecoderDelay : padding);
        d.toHand = decodedFrames > cut ? decodedFrames - cut : 0;
    } else {
        d.toHand = decodedFrames;
    }
    // The last frame's header with nothing after it: side information and main data all
    // zero decode to silence.
    d.audioEnd = run.end;
    const uint8_t* lastHeader = d.file.at(run.last, 4);
    if (!lastHeader) {
        close();
        return false;
    }
    d.silentFrame.assign(run.lastBytes, 0);
    std::memcpy(d.silentFrame.data(), lastHeader, 4);
    d.silentFrame[1] |= 1;  // no CRC

    MPEGLAYER3WAVEFORMAT source{};
    source.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    source.wfx.nChannels = WORD(format.channels);
    source.wfx.nSamplesPerSec = format.rate;
    source.wfx.nAvgBytesPerSec = format.bitrate * 1000 / 8;
    source.wfx.nBlockAlign = 1;
    source.wfx.wBitsPerSample = 0;
    source.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    source.wID = MPEGLAYER3_ID_MPEG;
    source.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    source.nBlockSize = WORD(format.bytes);
    source.nFramesPerBlock = 1;
    source.nCodecDelay = 0;
    WAVEFORMATEX target{};
    target.wFormatTag = WAVE_FORMAT_PCM;
    target.nChannels = WORD(format.channels);
    target.nSamplesPerSec = format.rate;
    target.wBitsPerSample = 16;
    target.nBlockAlign = WORD(2 * format.channels);
    target.nAvgBytesPerSec = format.rate * target.nBlockAlign;
    if (acmStreamOpen(&d.stream, nullptr, &source.wfx, &target, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
        d.stream = nullptr;
        close();
        return false;
    }
    d.channels = format.channels;
    rate_ = format.rate;
    // The first frames must decode.
    if (!decodeMore(d)) {
        close();
        return false;
    }
    return true;
}

size_t Reader::read(int16_t* out, size_t maxFrames) {
    Decoder& d = *decoder_;
    if (!d.stream) return 0;
    size_t written = 0;
    while (written < maxFrames && d.toHand > 0) {
        const size_t available = (d.decoded.size() - d.decodedAt) / size_t(d.channels);
        if (available == 0) {
            if (!decodeMore(d)) break;
            continue;
        }
        const size_t skip = size_t(std::min<uint64_t>(d.toSkip, available));
        if (skip > 0) {
            d.decodedAt += skip * size_t(d.channels);
            d.toSkip -= skip;
            continue;
        }
        const size_t n = size_t(std::min<uint64_t>({uint64_t(maxFrames - written), uint64_t(available), d.toHand}));
        const int16_t* from = d.decoded.data() + d.decodedAt;
        for (size_t i = 0; i < n; ++i) {
            out[2 * (written + i)] = from[i * size_t(d.channels)];
            out[2 * (written + i) + 1] = from[i * size_t(d.channels) + size_t(d.channels) - 1];
        }
        d.decodedAt += n * size_t(d.channels);
        written += n;
        d.toHand -= n;
    }
    return written;
}

}  // namespace platform::mp3
