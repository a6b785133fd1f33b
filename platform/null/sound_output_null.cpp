// The null output: no device, no mixing thread, nothing heard. The streams play on the
// platform clock (platform/clock.h), virtual clock included, as they always do, so the
// level follows the music wherever the program runs. Opening it cannot fail.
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
    std::unique_ptr<Resampler> newResampler(uint32_t, uint32_t) override { return nullptr; }
    void close() override {}
};

}  // namespace

Output& nullOutput() {
    static NullOutput output;
    return output;
}

}  // namespace platform::sound
