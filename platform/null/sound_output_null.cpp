// The null output: no device, no mixing thread, nothing heard, and a clock that runs
// all the same. Its output frames are the nanoseconds of the platform clock
// (platform/clock.h), virtual clock included, so a stream's position is exactly the time
// since play() times the stream's rate, and the level follows the music wherever the
// program runs. Opening it cannot fail.
#include "platform/sound_output.h"

namespace platform::sound {
namespace {

constexpr uint32_t kNanosecondsPerSecond = 1000000000u;

class NullOutput final : public Output {
public:
    bool open(int, uint32_t, OutputFormat& opened) override {
        opened = {kNanosecondsPerSecond, 0, false};
        return true;
    }
    void run(bool) override {}
    void lockMixing() override {}
    void unlockMixing() override {}
    uint64_t heardFrames(uint64_t nanoseconds) const override { return nanoseconds; }
    std::unique_ptr<Resampler> newResampler(uint32_t, uint32_t) override { return nullptr; }
    void close() override {}
};

}  // namespace

Output& nullOutput() {
    static NullOutput output;
    return output;
}

}  // namespace platform::sound
