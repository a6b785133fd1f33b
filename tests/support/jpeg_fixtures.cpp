/*
 * Encodes raw samples into JPEG files with libjpeg, or writes given bytes unchanged, in the
 * running test's temporary folder. The encoder's settings build on each other: input colour space,
 * defaults, then overrides of stored colour, marker, sampling and scan script, all before
 * compression starts. When a file cannot be opened, the test is marked failed but the path is
 * still returned.
 */
#include "support/jpeg_fixtures.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

std::string fixturePath(const std::string& name) { return testTempFolder() + name; }

// A minimal EXIF block (an empty TIFF directory) and an ICC header-sized profile stub:
// the decoder only has to step over them.
void writeExtraSegments(jpeg_compress_struct& compressor) {
    static const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&compressor, JPEG_APP0 + 1, exif, sizeof exif);
    // 12 bytes of identifier with its closing zero, 2 bytes of chunk numbering, then a 128-byte
    // profile header.
    std::vector<uint8_t> icc(14 + 128, 0);
    std::memcpy(icc.data(), "ICC_PROFILE", 12);
    icc[12] = 1;  // chunk 1 of 1
    icc[13] = 1;
    icc[14 + 3] = 128;  // profile size
    jpeg_write_marker(&compressor, JPEG_APP0 + 2, icc.data(), unsigned(icc.size()));
}

}  // namespace

std::string writeJpegFixture(const std::string& name, const SourcePicture& picture, JpegColour colour,
                             const JpegOptions& options) {
    const std::string path = fixturePath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        ADD_FAILURE() << "cannot write " << path;
        return path;
    }
    jpeg_compress_struct compressor;
    jpeg_error_mgr errors;
    // The standard handler ends the process on a fatal libjpeg error, so no call below checks for
    // failure.
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    jpeg_stdio_dest(&compressor, file);
    compressor.image_width = JDIMENSION(picture.width);
    compressor.image_height = JDIMENSION(picture.height);
    // Must agree with the colour chosen below: 3 for Rgb, 1 for Grey, 4 for the others.
    compressor.input_components = picture.components;
    switch (colour) {
    case JpegColour::Rgb: compressor.in_color_space = JCS_RGB; break;
    case JpegColour::Grey: compressor.in_color_space = JCS_GRAYSCALE; break;
    default: compressor.in_color_space = JCS_CMYK; break;
    }
    // Picks the stored colour space from the input one, so it follows the switch; it also resets
    // the fields overridden below.
    jpeg_set_defaults(&compressor);
    if (colour == JpegColour::YcckAdobe) jpeg_set_colorspace(&compressor, JCS_YCCK);
    // Set after the colour space calls, which turn the marker on for CMYK; CmykPlain has to go
    // without it.
    compressor.write_Adobe_marker = colour == JpegColour::CmykAdobe || colour == JpegColour::YcckAdobe;
    jpeg_set_quality(&compressor, options.quality, TRUE);
    // With 2 x 2 here and 1 x 1 for the rest, chroma is stored at half width and half height.
    compressor.comp_info[0].h_samp_factor = options.hSampling;
    compressor.comp_info[0].v_samp_factor = options.vSampling;
    for (int c = 1; c < compressor.num_components; ++c) {
        compressor.comp_info[c].h_samp_factor = 1;
        compressor.comp_info[c].v_samp_factor = 1;
    }
    if (colour == JpegColour::YcckAdobe) {  // K is full resolution like Y
        compressor.comp_info[3].h_samp_factor = options.hSampling;
        compressor.comp_info[3].v_samp_factor = options.vSampling;
    }
    compressor.arith_code = options.arithmetic ? TRUE : FALSE;
    compressor.restart_in_rows = options.restartRows;
    // The scan script depends on the component count and stored colour space, so both must be
    // settled by now.
    if (options.progressive) jpeg_simple_progression(&compressor);
    jpeg_start_compress(&compressor, TRUE);
    // libjpeg accepts extra markers only between the start of compression and the first scanline.
    if (options.extraSegments) writeExtraSegments(compressor);
    const size_t rowSamples = size_t(picture.width) * size_t(picture.components);
    for (int y = 0; y < picture.height; ++y) {
        // libjpeg takes a non-const row but only reads it. With 10 pixels of 3 samples, row 2
        // starts at sample 60.
        JSAMPROW row = const_cast<JSAMPLE*>(&picture.samples[size_t(y) * rowSamples]);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::fclose(file);
    return path;
}

std::string writeBytesFixture(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = fixturePath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        ADD_FAILURE() << "cannot write " << path;
        return path;
    }
    // An empty vector still leaves a file, of zero length.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}
