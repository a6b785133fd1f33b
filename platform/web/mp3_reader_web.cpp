// The page's MP3 reader: the browser decoded every MP3 file of the data folder before the
// program started (Web Audio's decodeAudioData, into the page's store: platform/web/page.h),
// so reading one copies its samples out of the store, as interleaved stereo s16 like every
// reader gives them. A file the browser could not decode is not in the store and does not
// open. What the browser leaves out or keeps of the encoder's delay and padding is the
// browser's: its samples are the ones Web Audio plays, which is what the level must match.
#include "platform/mp3_reader.h"

#include <algorithm>
#include <string>

#include "platform/web/page.h"

namespace platform::mp3 {

struct Reader::Decoder {
    std::string path;
    uint64_t frames = 0;
    uint64_t next = 0;  // the next frame read() hands out
};

Reader::Reader() = default;

Reader::~Reader() = default;

void Reader::close() {
    decoder_.reset();
    rate_ = 0;
}

bool Reader::open(const char* path) {
    close();
    uint32_t rate = 0, frames = 0;
    if (!path || !velorin_page_sound_info(path, &rate, &frames) || rate == 0 || frames == 0) return false;
    decoder_ = std::make_unique<Decoder>();
    decoder_->path = path;
    decoder_->frames = frames;
    rate_ = rate;
    return true;
}

size_t Reader::read(int16_t* out, size_t maxFrames) {
    if (!decoder_ || decoder_->next >= decoder_->frames) return 0;
    const size_t count = size_t(std::min<uint64_t>(maxFrames, decoder_->frames - decoder_->next));
    velorin_page_sound_copy(decoder_->path.c_str(), uint32_t(decoder_->next), uint32_t(count), out);
    decoder_->next += count;
    return count;
}

}  // namespace platform::mp3
