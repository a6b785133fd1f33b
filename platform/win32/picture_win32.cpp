// Pictures on Windows: the Windows Imaging Component decodes from memory (the file is
// read whole first, named in UTF-16). Every colour layout is converted to 32-bit BGR,
// which every WIC converts to from greyscale, YCbCr and CMYK alike (Wine's cannot make
// 24-bit formats from greyscale), and repacked into bottom-up RGB.
//
// Before WIC sees a picture its markers are read (platform/jpeg_markers.h), so that what
// libjpeg refuses from the markers alone is refused here too, with libjpeg's message:
// not a JPEG, no image in it, the frame header's size against the caller's limits
// (before any pixel is decoded), more scans than any real encoder writes. A picture
// that ends early is completed as libjpeg completes it, with an EOI marker, after the
// same warning on standard error, and decoded as far as its data goes (Wine's WIC
// refuses one without its EOI outright); the warning names the file, as the Linux
// build's does. What WIC refuses itself comes with its HRESULT.
#include "platform/picture.h"

#include "platform/jpeg_markers.h"
#include "platform/win32/win32.h"

#include <objbase.h>
#include <wincodec.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Releases a COM interface at the end of its scope.
template <typename T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

std::string hresultText(const char* what, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (HRESULT 0x%08lx)", what, static_cast<unsigned long>(result));
    return text;
}

IWICImagingFactory* factory() {
    static IWICImagingFactory* made = [] {
        IWICImagingFactory* f = nullptr;
        // The main thread's apartment, whichever kind someone has already chosen for it.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(&f))))
            f = nullptr;
        return f;
    }();
    return made;
}

PictureOutcome decodeBytes(const uint8_t* data, size_t size, const char* name, const PictureLimits& limits,
                           DecodedPicture& out, std::string& message);

}  // namespace

PictureOutcome decodePictureFile(const char* path, const PictureLimits& limits, DecodedPicture& out,
                                 std::string& message) {
    const std::wstring name = win32::widen(path);
    std::FILE* file = name.empty() ? nullptr : _wfopen(name.c_str(), L"rb");
    if (!file) {
        message = std::string("cannot be opened (") + std::strerror(name.empty() ? EINVAL : errno) + ")";
        return PictureOutcome::CannotOpen;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return decodeBytes(bytes.data(), bytes.size(), path, limits, out, message);
}

PictureOutcome decodePictureMemory(const uint8_t* data, size_t size, const PictureLimits& limits,
                                   DecodedPicture& out, std::string& message) {
    return decodeBytes(data, size, nullptr, limits, out, message);
}

namespace {

// name is the file's, for the warning; nullptr for bytes in memory.
PictureOutcome decodeBytes(const uint8_t* data, size_t size, const char* name, const PictureLimits& limits,
                           DecodedPicture& out, std::string& message) {
    IWICImagingFactory* wic = factory();
    if (!wic) {
        message = "the Windows Imaging Component is not available";
        return PictureOutcome::Rejected;
    }
    if (!data) size = 0;
    const JpegMarkers markers = readJpegMarkers(data, size);
    if (markers.endsEarly) {
        if (name) std::fprintf(stderr, "%s: %s\n", name, jpegEndsEarlyWarning);
        else std::fprintf(stderr, "%s\n", jpegEndsEarlyWarning);
    }
    if (!markers.headerError.empty()) {
        message = markers.headerError;
        return PictureOutcome::Rejected;
    }
    if (markers.hasFrame && exceedsLimits(markers.width, markers.height, limits, message))
        return PictureOutcome::TooLarge;
    if (markers.scans > mostPictureScans) {
        message = "Picture has more than " + std::to_string(mostPictureScans) + " scans";
        return PictureOutcome::Rejected;
    }
    if (size > 0xFFFFFFF0u) {
        message = "larger than WIC reads from memory";
        return PictureOutcome::Rejected;
    }
    std::vector<uint8_t> completed;
    if (markers.endsEarly) {
        completed.assign(data, data + size);
        completed.push_back(0xFF);
        completed.push_back(0xD9);
        data = completed.data();
        size = completed.size();
    }
    Held<IWICStream> stream;
    Held<IWICBitmapDecoder> decoder;
    Held<IWICBitmapFrameDecode> frame;
    HRESULT result = wic->CreateStream(stream.out());
    if (SUCCEEDED(result)) result = stream->InitializeFromMemory(const_cast<BYTE*>(data), DWORD(size));
    if (FAILED(result)) {
        message = hresultText("reading from memory", result);
        return PictureOutcome::Rejected;
    }
    result = wic->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
    if (FAILED(result)) {
        message = hresultText("not a picture WIC can decode:", result);
        return PictureOutcome::Rejected;
    }
    GUID container{};
    if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatJpeg) {
        message = "not a JPEG picture";
        return PictureOutcome::Rejected;
    }
    result = decoder->GetFrame(0, frame.out());
    UINT width = 0, height = 0;
    if (SUCCEEDED(result)) result = frame->GetSize(&width, &height);
    if (FAILED(result) || width == 0 || height == 0) {
        message = hresultText("reading the picture's header", result);
        return PictureOutcome::Rejected;
    }
    if (exceedsLimits(width, height, limits, message)) return PictureOutcome::TooLarge;

    Held<IWICFormatConverter> converter;
    result = wic->CreateFormatConverter(converter.out());
    if (SUCCEEDED(result))
        result = converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
    if (FAILED(result)) {
        message = hresultText("converting its colours", result);
        return PictureOutcome::Rejected;
    }
    const UINT stride = 4 * width;
    std::vector<uint8_t> bgrx;
    bgrx.resize(size_t(stride) * height);
    result = converter->CopyPixels(nullptr, stride, UINT(bgrx.size()), bgrx.data());
    if (FAILED(result)) {
        message = hresultText("decoding", result);
        return PictureOutcome::Rejected;
    }
    auto rgb = std::make_unique<uint8_t[]>(size_t(3) * width * height);
    for (UINT row = 0; row < height; ++row) {
        const uint8_t* source = bgrx.data() + size_t(row) * stride;
        uint8_t* target = rgb.get() + size_t(height - 1 - row) * 3 * width;  // bottom row first
        for (UINT x = 0; x < width; ++x) {
            target[3 * x] = source[4 * x + 2];
            target[3 * x + 1] = source[4 * x + 1];
            target[3 * x + 2] = source[4 * x];
        }
    }
    out.width = int32_t(width);
    out.height = int32_t(height);
    out.rgb = std::move(rgb);
    return PictureOutcome::Decoded;
}

}  // namespace

}  // namespace platform
