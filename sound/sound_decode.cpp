// decodeWholeFile over the MP3 reader, whichever back end decodes.
#include "sound/sound_decode.h"

#include "platform/mp3_reader.h"

namespace sound {

bool decodeWholeFile(const char* path, std::vector<int16_t>& interleavedStereo, uint32_t& rate) {
    interleavedStereo.clear();
    rate = 0;
    platform::mp3::Reader reader;
    if (!reader.open(path)) return false;
    rate = reader.rate();
    constexpr size_t kStep = 16384;
    for (;;) {
        const size_t have = interleavedStereo.size();
        // Sizes count samples, two per frame, so each pass makes room for 32768 and the reader
        // writes straight into the vector.
        interleavedStereo.resize(have + 2 * kStep);
        const size_t got = reader.read(interleavedStereo.data() + have, kStep);
        // Trimmed before the end test, so the last, empty pass leaves no zeros behind; 1000 frames
        // read keep 2000 samples.
        interleavedStereo.resize(have + 2 * got);
        if (got == 0) break;
    }
    return true;
}

}  // namespace sound
