// A JPEG file's markers, walked as libjpeg's marker reader walks them (jdmarker.c's
// read_markers), judging what it judges before decoding, in its words.
#include "platform/jpeg_markers.h"

#include <cstdio>

namespace platform {
namespace {

constexpr uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, COM = 0xFE;

bool isRestart(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// The frame headers libjpeg decodes: Huffman and arithmetic, sequential and progressive.
bool isDecodedFrame(uint8_t code) { return code == 0xC0 || code == 0xC1 || code == 0xC2 || code == 0xC9 || code == 0xCA; }
// The other SOFn codes (lossless, hierarchical, the reserved JPG): libjpeg refuses them.
bool isOtherFrame(uint8_t code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xCC && !isDecodedFrame(code);
}
// Segments libjpeg skips unread, or reads the start of only: APPn and COM. A cut inside
// one of them is skipped over as the rest of the file, the completion's EOI after it.
bool isSkipped(uint8_t code) { return (code >= 0xE0 && code <= 0xEF) || code == COM; }
// Every other marker libjpeg knows: DHT, DAC, DQT, DRI, DNL, TEM.
bool isKnown(uint8_t code) {
    return code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xDD || code == 0xDC || code == 0x01 ||
           isRestart(code) || isSkipped(code);
}

// The end of the data (or its EOI) before the first scan: tables alone without a frame
// header, a frame without its scan with one.
const char* endedInHeader(const JpegMarkers& m) {
    return m.hasFrame ? "Invalid JPEG file structure: missing SOS marker" : "JPEG datastream contains no image";
}

std::string formatted(const char* format, unsigned a, unsigned b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

JpegMarkers readJpegMarkers(const uint8_t* data, size_t size) {
    JpegMarkers m;
    if (size == 0) {  // refused before anything is read: no warning
        m.headerError = "Empty input file";
        return m;
    }
    // libjpeg's completion of a file that ends early is the two bytes of an EOI: a
    // one-byte file starts with its byte and 0xFF.
    const uint8_t first = data[0], second = size > 1 ? data[1] : 0xFF;
    if (first != 0xFF || second != SOI) {
        m.headerError = formatted("Not a JPEG file: starts with 0x%02x 0x%02x", first, second);
        m.endsEarly = size < 2;
        return m;
    }
    size_t at = 2;
    bool inHeader = true;  // before the first SOS
    for (;;) {
        // The next marker: any bytes that are not 0xFF before it (damage libjpeg warns
        // about and passes over), then fill bytes of 0xFF. In coded data after an SOS,
        // 0xFF 0x00 is a coded 0xFF and a restart marker is part of the scan.
        uint8_t code = 0;
        bool found = false;
        while (!found) {
            while (at < size && data[at] != 0xFF) ++at;
            while (at < size && data[at] == 0xFF) ++at;
            if (at >= size) break;
            code = data[at++];
            found = inHeader || (code != 0x00 && !isRestart(code));
        }
        if (!found) {
            m.endsEarly = true;
            if (inHeader) m.headerError = endedInHeader(m);
            return m;
        }
        if (code == EOI) {
            if (inHeader) m.headerError = endedInHeader(m);
            return m;
        }
        if (code == SOI) {
            if (inHeader) m.headerError = "Invalid JPEG file structure: two SOI markers";
            return m;
        }
        if (isRestart(code) || code == 0x01) continue;  // no length follows these
        if (inHeader && isOtherFrame(code)) {
            m.headerError = formatted("Unsupported JPEG process: SOF type 0x%02x", code);
            return m;
        }
        if (inHeader && !isDecodedFrame(code) && code != SOS && !isKnown(code)) {
            m.headerError = formatted("Unsupported marker type 0x%02x", code);
            return m;
        }
        if (at + 2 > size) {  // the data ends inside the segment's length
            m.endsEarly = true;
            if (inHeader && isSkipped(code)) m.headerError = endedInHeader(m);
            return m;
        }
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        if (length < 2) return m;  // nonsense the decoder will refuse in its own words
        const bool whole = at + length <= size;
        if (isDecodedFrame(code) && inHeader) {
            if (m.hasFrame) {
                m.headerError = "Invalid JPEG file structure: two SOF markers";
                return m;
            }
            if (at + 8 > size) {
                m.endsEarly = true;
                return m;
            }
            m.hasFrame = true;
            m.height = uint32_t(data[at + 3]) << 8 | data[at + 4];
            m.width = uint32_t(data[at + 5]) << 8 | data[at + 6];
            if (m.width == 0 || m.height == 0 || data[at + 7] == 0) {
                m.headerError = "Empty JPEG image (DNL not supported)";
                return m;
            }
        } else if (code == SOS) {
            if (inHeader && !m.hasFrame) {
                m.headerError = "Invalid JPEG file structure: SOS before SOF";
                return m;
            }
            m.scans += 1;
            inHeader = false;
        }
        if (!whole) {
            m.endsEarly = true;
            if (inHeader && isSkipped(code)) m.headerError = endedInHeader(m);
            return m;
        }
        at += length;
    }
}

}  // namespace platform
