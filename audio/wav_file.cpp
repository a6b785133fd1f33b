/*
 * Builds a 44-byte WAV header in memory, then streams the chosen frames after it in blocks.
 * Samples are split into bytes by hand, so the output doesn't depend on the machine's byte order.
 * The first failure ends the writing and supplies the error text.
 */
#include "audio/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Low byte first: 44100 (0xAC44) goes out as 44 AC 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

}  // namespace

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate, uint64_t first,
              uint64_t count, std::string& error) {
    // The RIFF size covers 4 + 24 + 8 = 36 header bytes plus the data and must fit 32 bits.
    // Checked before the open, so a refused length leaves an existing file untouched.
    const uint64_t dataBytes = count * 4;
    if (dataBytes > 0xFFFFFFFFull - 36) {
        error = "the soundtrack is too long for a WAV file";
        return false;
    }
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    put32(header, uint32_t(36 + dataBytes));
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(header, 16);
    put16(header, 1);  // PCM
    put16(header, 2);
    put32(header, rate);
    put32(header, rate * 4);
    put16(header, 4);
    put16(header, 16);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    put32(header, uint32_t(dataBytes));

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // errno of the call that failed: a later call may change it, a full disk shows only at
    // the close.
    int failure = 0;
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    if (!ok) failure = errno;
    const uint64_t available = samples.size() / 2;
    std::vector<uint8_t> block;
    for (uint64_t frame = first; ok && frame < first + count;) {
        // 70000 frames go out as 65536, then 4464.
        const uint64_t n = std::min<uint64_t>(first + count - frame, 65536);
        // Zeroed afresh each round: frames past the music keep these zeros as silence.
        block.assign(size_t(n) * 4, 0);
        for (uint64_t i = 0; i < n && frame + i < available; ++i) {
            for (int c = 0; c < 2; ++c) {
                const uint16_t v = uint16_t(samples[size_t((frame + i) * 2 + uint64_t(c))]);
                block[size_t(i * 4 + uint64_t(c) * 2)] = uint8_t(v);
                block[size_t(i * 4 + uint64_t(c) * 2 + 1)] = uint8_t(v >> 8);
            }
        }
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
        if (!ok) failure = errno;
        frame += n;
    }
    // Closes even after a failed write, but keeps that earlier errno.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) error = "cannot write " + path + ": " + std::strerror(failure ? failure : EIO);
    return ok;
}
