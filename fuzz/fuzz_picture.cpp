// Fuzz target: any bytes decoded as a picture from memory, with the limits the show uses
// (16384 pixels a side, 64 MiB of RGB). Besides the sanitizers' checks, it checks what
// the decoder promises whatever the bytes: it returns; a decoded picture fits the limits
// and its buffer holds 3 x width x height bytes (every one is read here, so a shorter
// buffer is a read past its end); any other answer leaves the picture untouched, and a
// refusal or a rejection says why.
#include "platform/picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_picture: %s\n", what);
    std::abort();
}

volatile uint8_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::PictureLimits limits{16384, 64ull << 20};
    platform::DecodedPicture picture;
    std::string message;
    const platform::PictureOutcome outcome = platform::decodePictureMemory(data, size, limits, picture, message);

    if (outcome == platform::PictureOutcome::Decoded) {
        if (picture.width < 1 || picture.height < 1) fail("a decoded picture without pixels");
        if (picture.width > limits.largestSide || picture.height > limits.largestSide)
            fail("a decoded picture wider or taller than the limit");
        const uint64_t bytes = 3 * uint64_t(picture.width) * uint64_t(picture.height);
        if (bytes > limits.largestBytes) fail("a decoded picture larger than the limit");
        if (!picture.rgb) fail("a decoded picture without a buffer");
        uint8_t all = 0;
        for (uint64_t i = 0; i < bytes; ++i) all ^= picture.rgb[i];
        sink = all;
        return 0;
    }
    if (picture.width != 0 || picture.height != 0 || picture.rgb) fail("a picture filled in although not decoded");
    if ((outcome == platform::PictureOutcome::TooLarge || outcome == platform::PictureOutcome::Rejected) &&
        message.empty())
        fail("a refusal without a message");
    return 0;
}
