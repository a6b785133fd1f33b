// platform/picture.h: one picture file decoded into 8-bit RGB.
//
// Glossary
//   picture file  a JPEG file beside the program (the show's are under imagenes/).
//   decoded       packed RGB rows, three bytes a pixel (red, green, blue) and no filler
//                 between rows, bottom row first: buffer row 0 is the bottom of the
//                 picture, so texture coordinate t = 0 is its bottom once uploaded.
//                 Greyscale pictures come out as grey RGB; CMYK and YCCK ones are
//                 converted, taking the samples as inverted ink when the file carries
//                 Photoshop's Adobe marker and as plain ink amounts when it does not.
//                 Every other decoding choice is the decoder's default: full size, its
//                 standard inverse transform and chroma upsampling, no quantisation.
//
// Outcomes. A picture is decoded, or it cannot be opened (missing, unreadable, a loop
// of symbolic links, or not a regular file at all: a FIFO or a device is refused
// unread), or it is too large for the limits the caller gives (decided from its header,
// before anything is allocated for it), or the decoder rejects it (not a JPEG, damaged,
// an unsupported coding, more scans than any real encoder writes, more working memory
// than the limits allow); each of the last three comes with a message saying why. A
// file that merely ends early is completed and decoded, with a warning on standard
// error in libjpeg's words, after the file's name as the caller gave it (bare for bytes
// in memory). No input makes a decode crash, end the process, or allocate much beyond
// the limits.
//
// The call answers at once. A back end whose decoder works asynchronously (a browser's
// picture decoder, say) decodes the program's known picture files before the show
// starts and answers from what it holds; a path it holds no picture for counts as a
// file that cannot be opened. Each answer hands out a buffer of its own, so such a
// back end copies from its store and can answer the same path again at the next
// scene set-up.
//
// Back ends: jpeg/picture_jpeg.cpp (libjpeg), win32/picture_win32.cpp (the Windows
// Imaging Component, judged as libjpeg would by jpeg_markers.h), web/picture_web.cpp (the
// browser's decoder, through the page's store).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

struct DecodedPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> rgb;  // 3 x width x height bytes, bottom row first
};

enum class PictureOutcome { Decoded, CannotOpen, TooLarge, Rejected };

struct PictureLimits {
    int32_t largestSide = 16384;          // pixels, either side
    uint64_t largestBytes = 64ull << 20;  // of decoded RGB
};

// A progressive picture may be cut into any number of scans, each a pass over the whole
// picture: a file of a few hundred bytes can ask for thousands. Real encoders use about
// ten; every back end refuses a picture with more than this many ("Picture has more
// than 500 scans").
inline constexpr int mostPictureScans = 500;

// Every back end, from a picture's header, before anything is allocated: whether a
// width x height picture is larger than the limits allow, with the line that says so.
inline bool exceedsLimits(uint64_t width, uint64_t height, const PictureLimits& limits, std::string& message) {
    if (width <= uint64_t(limits.largestSide) && height <= uint64_t(limits.largestSide) &&
        3 * width * height <= limits.largestBytes)
        return false;
    char text[160];
    std::snprintf(text, sizeof text, "%llu x %llu pixels is larger than a texture can hold here "
                  "(at most %d pixels a side and %llu MiB)",
                  (unsigned long long)width, (unsigned long long)height, int(limits.largestSide),
                  (unsigned long long)(limits.largestBytes >> 20));
    message = text;
    return true;
}

// Called while the scene is set up, once per picture. Decoded: out is filled. Otherwise
// out is untouched and message says why (nothing is shown to the user here).
PictureOutcome decodePictureFile(const char* path, const PictureLimits& limits, DecodedPicture& out,
                                 std::string& message);
// The same from bytes in memory.
PictureOutcome decodePictureMemory(const uint8_t* data, size_t size, const PictureLimits& limits,
                                   DecodedPicture& out, std::string& message);

}  // namespace platform
