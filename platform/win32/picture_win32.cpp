// Pictures on Windows: the Windows Imaging Component decodes from memory (the file is
// read whole first, named in UTF-16). The size is checked from the frame's header, before
// any pixel is decoded, with the caller's limits. Every colour layout is converted to
// 32-bit BGR, which every WIC converts to from greyscale, YCbCr and CMYK alike (Wine's
// cannot make 24-bit formats from greyscale), and repacked into bottom-up RGB.
//
// A picture that ends early is decoded as far as WIC's JPEG decoder takes it: where it
// reports the damage the picture is rejected with the reason, where it fills in the rest
// itself the picture is decoded. Either way no pixel beyond the buffer is read.
#include "platform/picture.h"

#include "platform/win32/win32.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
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

}  // namespace

PictureOutcome decodePictureFile(const char* path, const PictureLimits& limits, DecodedPicture& out,
                                 std::string& message) {
    const std::wstring name = win32::widen(path);
    std::FILE* file = name.empty() ? nullptr : _wfopen(name.c_str(), L"rb");
    if (!file) {
        message = "cannot be opened";
        return PictureOutcome::CannotOpen;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return decodePictureMemory(bytes.data(), bytes.size(), limits, out, message);
}

PictureOutcome decodePictureMemory(const uint8_t* data, size_t size, const PictureLimits& limits,
                                   DecodedPicture& out, std::string& message) {
    IWICImagingFactory* wic = factory();
    if (!wic) {
        message = "the Windows Imaging Component is not available";
        return PictureOutcome::Rejected;
    }
    if (!data || size == 0 || size > 0xFFFFFFFFu) {
        message = "not a picture (empty)";
        return PictureOutcome::Rejected;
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

}  // namespace platform
