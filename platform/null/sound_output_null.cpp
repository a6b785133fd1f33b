// The null output: no device, no mixing thread, nothing heard. The streams play on the
// platform clock (platform/clock.h), virtual clock included, as they always do, so the
// level follows the music wherever the program runs. Opening it cannot fail.
#include "platform/sound_output.h"

namespace platform::sound {
namespace {

constexpr uint32_t kNanosecondsPerSecond = 1000000000u;

class NullOutput final : public Output {
public:
    bool open(int, uint32_t, const Feed&, OutputFormat& opened) override {
        opened = {};
        opened.rate = kNanosecondsPerSecond;
        return true;
    }
    void run(bool) override {}
    void close() override {}
};

}  // namespace

Output& nullOutput() {
    static NullOutput output;
    return output;
}

}  // namespace platform::sound
