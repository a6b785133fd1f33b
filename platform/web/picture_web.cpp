// Pictures decoded by the browser's own decoder. The page decodes every file under
// imagenes/ before the program starts (platform/web/page.h); the calls answer from that
// store, copying, so that every scene set-up gets buffers of its own.
//
// Missing: decoding from memory, which the browser only does asynchronously: such a
// call is answered as a picture the decoder rejects.
#include "platform/picture.h"
#include "platform/web/page.h"

namespace platform {
namespace {

PictureOutcome checkedSize(int32_t width, int32_t height, const PictureLimits& limits, std::string& message) {
    if (width <= 0 || height <= 0) {
        message = "the picture has no pixels";
        return PictureOutcome::Rejected;
    }
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 3u;
    if (width > limits.largestSide || height > limits.largestSide || bytes > limits.largestBytes) {
        message = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, more than a texture here can hold";
        return PictureOutcome::TooLarge;
    }
    return PictureOutcome::Decoded;
}

}  // namespace

PictureOutcome decodePictureFile(const char* path, const PictureLimits& limits, DecodedPicture& out,
                                 std::string& message) {
    if (!path) {
        message = "no file named";
        return PictureOutcome::CannotOpen;
    }
    int32_t width = 0, height = 0;
    char reason[256] = {};
    switch (velorin_page_picture_info(path, &width, &height, reason, int(sizeof reason))) {
    case kPictureDecoded:
        break;
    case kPictureRejected:
        message = reason;
        return PictureOutcome::Rejected;
    default:
        message = "the page holds no picture of this name";
        return PictureOutcome::CannotOpen;
    }
    const PictureOutcome sized = checkedSize(width, height, limits, message);
    if (sized != PictureOutcome::Decoded) return sized;
    out.width = width;
    out.height = height;
    out.rgb.reset(new uint8_t[size_t(width) * size_t(height) * 3u]);
    velorin_page_picture_copy(path, out.rgb.get());
    return PictureOutcome::Decoded;
}

PictureOutcome decodePictureMemory(const uint8_t* data, size_t size, const PictureLimits& limits,
                                   DecodedPicture& out, std::string& message) {
    message = "pictures are decoded by the browser before the show starts, from their files only";
    return PictureOutcome::Rejected;
}

}  // namespace platform
