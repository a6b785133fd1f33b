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
// Failure comes in two kinds, and they end differently. A file that cannot be opened
// is reported back, and what follows is the caller's business. A file that opens but
// that the decoder rejects (not a JPEG, damaged, an unsupported coding) ends the
// process inside the call: the decoder's message goes to standard error and the exit
// status is 1, through the C library's exit, so static tear-downs still run. A file that
// merely ends early is completed and decoded, with a warning on standard error.
//
// The call answers at once. A back end whose decoder works asynchronously (a browser's
// picture decoder, say) decodes the program's known picture files before the show
// starts and answers from what it holds; a path it holds no picture for counts as a
// file that cannot be opened. Each answer hands out a buffer of its own, so such a
// back end copies from its store and can answer the same path again at the next
// scene set-up.
//
// Back end: jpeg/picture_jpeg.cpp (libjpeg with its standard error manager).
#pragma once
#include <cstdint>
#include <memory>

namespace platform {

struct DecodedPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> rgb;  // 3 x width x height bytes, bottom row first
};

// Called while the scene is set up, once per picture. True with out filled when the
// file was decoded; false, with out untouched and nothing shown, when it cannot be
// opened. A file the decoder rejects does not return (status 1, see above).
bool decodePictureFile(const char* path, DecodedPicture& out);

}  // namespace platform
