// platform/jpeg_markers.h: what a JPEG file's markers say about it, read before any
// decoder sees it, for a back end whose decoder does not say it in libjpeg's words.
//
// Glossary
//   marker    0xFF and a code byte: SOI starts the file, SOFn is the frame header (the
//             picture's size), SOS starts a scan of coded data, EOI ends the file.
//   header    the markers from SOI to the first SOS, which libjpeg's jpeg_read_header
//             reads before anything is decoded.
//
// The walk judges what libjpeg judges from the markers alone, with libjpeg's own message
// for each (its jerror.h texts), so that a program on another decoder says the same
// about the same file: no data, no SOI, a header without a scan, the frame header's
// size, the number of scans, and whether the data ends before its EOI (libjpeg then
// warns once and completes the file with an EOI of its own). What only decoding the
// coded data can find is left to the decoder.
//
// Back ends: win32/picture_win32.cpp (the Windows Imaging Component).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct JpegMarkers {
    std::string headerError;  // libjpeg's message for a header it refuses; "" when it reads it
    bool hasFrame = false;    // an SOFn came before the first SOS
    uint32_t width = 0, height = 0;  // from that frame header
    int scans = 0;            // SOS markers up to the end of the data or its EOI
    bool endsEarly = false;   // the data ends before an EOI marker
};

inline constexpr const char* jpegEndsEarlyWarning = "Premature end of JPEG file";  // libjpeg's JWRN_JPEG_EOF

// Reads size bytes at data; never reads past them.
JpegMarkers readJpegMarkers(const uint8_t* data, size_t size);

}  // namespace platform
