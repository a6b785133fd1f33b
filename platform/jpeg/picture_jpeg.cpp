// Pictures decoded with libjpeg, from a file (the standard-file source) or from memory.
// Errors come back as the library's own message; its warnings keep the standard
// treatment, written after the file's name.
#include "platform/picture.h"

#include "platform/posix/regular_file.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace platform {
namespace {

// Photoshop (and libjpeg when asked for an Adobe marker) store CMYK inverted: 255 is
// no ink. Without the marker the values are taken as plain ink amounts.
void cmykRowToRgb(const uint8_t* cmyk, uint8_t* rgb, int width, bool inverted) {
    for (int x = 0; x < width; ++x) {
        int c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        rgb[3 * x] = uint8_t((c * k + 127) / 255);
        rgb[3 * x + 1] = uint8_t((m * k + 127) / 255);
        rgb[3 * x + 2] = uint8_t((y * k + 127) / 255);
    }
}

// Any other component count (an unusual colour space libjpeg passes through untouched)
// still has to fill exactly three bytes per pixel.
void otherRowToRgb(const uint8_t* in, uint8_t* rgb, int width, int components) {
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = in + size_t(x) * size_t(components);
        rgb[3 * x] = p[0];
        rgb[3 * x + 1] = components > 1 ? p[1] : p[0];
        rgb[3 * x + 2] = components > 2 ? p[2] : p[0];
    }
}

// libjpeg reports a fatal error by calling error_exit, which must not return: this one
// keeps the library's message and jumps back to the decode, which then gives up. Warnings
// (a file that ends early, say) keep the standard treatment: the first is written to
// standard error, in the library's words after the file's name, and decoding goes on.
struct ErrorManager {
    jpeg_error_mgr standard;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool tooManyScans;
    const char* name;  // the file's, for its warnings; nullptr for bytes in memory
};

[[noreturn]] void keepMessageAndJump(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    manager->standard.format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void writeNamedWarning(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX];
    manager->standard.format_message(info, text);
    if (manager->name) std::fprintf(stderr, "%s: %s\n", manager->name, text);
    else std::fprintf(stderr, "%s\n", text);
}

constexpr int mostScans = mostPictureScans;

struct ScanWatch {
    jpeg_progress_mgr progress;
    ErrorManager* errors;
};

void watchScans(j_common_ptr info) {
    auto* watch = reinterpret_cast<ScanWatch*>(info->progress);
    auto* decompressor = reinterpret_cast<j_decompress_ptr>(info);
    if (decompressor->input_scan_number > mostScans) {
        std::snprintf(watch->errors->message, sizeof watch->errors->message,
                      "Picture has more than %d scans", mostScans);
        watch->errors->tooManyScans = true;
        std::longjmp(watch->errors->jump, 1);
    }
}

// What a decode allocates lives here, on the heap, so that a jump out of libjpeg leaves
// nothing in the decoding frame half-changed.
struct Decoding {
    jpeg_decompress_struct decompressor;
    ErrorManager errors;
    ScanWatch watch;
    std::unique_ptr<uint8_t[]> rgb;
    std::vector<uint8_t> scratch;
    bool created = false;
};

// Where the compressed bytes come from: an open file, or memory.
struct Source {
    std::FILE* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Attaches the source and reads the whole picture into out. Every libjpeg call that can
// fail is made below the setjmp here, so an error always jumps into a live frame.
PictureOutcome decode(Decoding& d, const Source& source, const PictureLimits& limits, DecodedPicture& out,
                      std::string& message) {
    jpeg_decompress_struct* decompressor = &d.decompressor;
    if (setjmp(d.errors.jump)) {
        message = d.errors.message;
        return PictureOutcome::Rejected;
    }
    if (source.file) {
        jpeg_stdio_src(decompressor, source.file);
    } else {
        // libjpeg takes the size as unsigned long and refuses an empty buffer itself.
        jpeg_mem_src(decompressor, source.data, static_cast<unsigned long>(source.size));
    }
    jpeg_read_header(decompressor, TRUE);

    // The size is known from the header alone: refuse before anything is allocated for
    // the picture. libjpeg's own working memory is held to a bound of the same order
    // (a progressive picture keeps all its coefficients, about twice the RGB bytes).
    const uint64_t width = decompressor->image_width, height = decompressor->image_height;
    if (exceedsLimits(width, height, limits, message)) return PictureOutcome::TooLarge;
    decompressor->mem->max_memory_to_use = long(std::min<uint64_t>(4 * limits.largestBytes, LONG_MAX));

    bool cmyk = false;
    switch (decompressor->jpeg_color_space) {
    case JCS_GRAYSCALE:
        decompressor->out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        decompressor->out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:
        break;
    }

    jpeg_start_decompress(decompressor);

    const int outWidth = int(decompressor->output_width);
    const int outHeight = int(decompressor->output_height);
    const int components = decompressor->output_components;
    const size_t rowBytes = 3 * size_t(outWidth);
    d.rgb.reset(new uint8_t[rowBytes * size_t(outHeight)]());

    const bool direct = components == 3 && !cmyk;
    d.scratch.assign(direct ? 0 : size_t(outWidth) * size_t(components), 0);
    const bool inverted = decompressor->saw_Adobe_marker != 0;

    // Textures have t = 0 at the bottom, so the first row read (the top) goes last.
    while (decompressor->output_scanline < decompressor->output_height) {
        const int k = int(decompressor->output_scanline);
        uint8_t* row = d.rgb.get() + size_t(outHeight - 1 - k) * rowBytes;
        JSAMPROW target = direct ? row : d.scratch.data();
        if (jpeg_read_scanlines(decompressor, &target, 1) != 1) break;
        if (direct) continue;
        if (cmyk)
            cmykRowToRgb(d.scratch.data(), row, outWidth, inverted);
        else
            otherRowToRgb(d.scratch.data(), row, outWidth, components);
    }

    jpeg_finish_decompress(decompressor);
    out.width = outWidth;
    out.height = outHeight;
    out.rgb = std::move(d.rgb);
    return PictureOutcome::Decoded;
}

// Sets up the decompressor with its error manager and scan watch; false (with the
// message) when libjpeg cannot even be set up. name is the file's, or nullptr.
bool begin(Decoding& d, const char* name, std::string& message) {
    d.decompressor.err = jpeg_std_error(&d.errors.standard);
    d.errors.standard.error_exit = keepMessageAndJump;
    d.errors.standard.output_message = writeNamedWarning;
    d.errors.message[0] = 0;
    d.errors.tooManyScans = false;
    d.errors.name = name;
    if (setjmp(d.errors.jump)) {
        message = d.errors.message;
        return false;
    }
    jpeg_create_decompress(&d.decompressor);
    d.created = true;
    d.watch.progress.progress_monitor = watchScans;
    d.watch.errors = &d.errors;
    d.decompressor.progress = &d.watch.progress;
    return true;
}

void end(Decoding& d) {
    if (d.created) jpeg_destroy_decompress(&d.decompressor);
}

}  // namespace

PictureOutcome decodePictureFile(const char* path, const PictureLimits& limits, DecodedPicture& out,
                                 std::string& message) {
    std::string why;
    const int fd = openRegularFile(path, false, why);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (fd >= 0) {
            why = std::strerror(errno);
            ::close(fd);
        }
        message = "cannot be opened (" + why + ")";
        return PictureOutcome::CannotOpen;
    }
    auto d = std::make_unique<Decoding>();
    PictureOutcome outcome = PictureOutcome::Rejected;
    if (begin(*d, path, message)) outcome = decode(*d, Source{file, nullptr, 0}, limits, out, message);
    end(*d);
    std::fclose(file);
    return outcome;
}

PictureOutcome decodePictureMemory(const uint8_t* data, size_t size, const PictureLimits& limits,
                                   DecodedPicture& out, std::string& message) {
    auto d = std::make_unique<Decoding>();
    PictureOutcome outcome = PictureOutcome::Rejected;
    if (begin(*d, nullptr, message)) outcome = decode(*d, Source{nullptr, data, size}, limits, out, message);
    end(*d);
    return outcome;
}

}  // namespace platform
