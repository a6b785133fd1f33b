// What the show takes from its environment: VELORIN_AUDIO and VELORIN_SEED.
#include "app/show.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets VELORIN_SEED and VELORIN_AUDIO to good and bad values and checks what
// showOptionsFromEnvironment() makes of them. The variables belong to the whole process, so each
// test sets its own before every call and unsets it at the end.
struct SeedCase {
    const char* value;  // nullptr: not set
    bool given;
    unsigned seed;
};

}  // namespace

TEST(ShowOptions, VelorinSeedGivesTheSeedOnlyWhenItIsAWholeNumberThatFits) {
    // 4294967295 is the largest 32-bit unsigned value; 4294967296 must be refused, not wrapped
    // round to 0. Refused rows carry a seed of 0 that is not compared, since the seed only matters
    // when seedGiven is true.
    const SeedCase cases[] = {
        {nullptr, false, 0},       {"0", true, 0},          {"1", true, 1},
        {"4294967295", true, 4294967295u},                  {"4294967296", false, 0},
        {"99999999999999999999", false, 0},                 {"-1", false, 0},
        {"+1", false, 0},          {" 5", false, 0},        {"5 ", false, 0},
        {"12x", false, 0},         {"", false, 0},          {"0x10", false, 0},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        if (c.value) setenv("VELORIN_SEED", c.value, 1);
        else unsetenv("VELORIN_SEED");
        const ShowOptions options = showOptionsFromEnvironment();
        EXPECT_EQ(options.seedGiven, c.given);
        if (c.given) EXPECT_EQ(options.seed, c.seed);
        EXPECT_FALSE(options.virtualClock);
    }
    unsetenv("VELORIN_SEED");
}

TEST(ShowOptions, VelorinAudioNoneAloneAsksForSilentMusic) {
    for (const char* value : {"none", "None", "", "pulse"}) {
        setenv("VELORIN_AUDIO", value, 1);
        EXPECT_EQ(showOptionsFromEnvironment().silentMusic, std::string(value) == "none") << value;
    }
    unsetenv("VELORIN_AUDIO");
    EXPECT_FALSE(showOptionsFromEnvironment().silentMusic);
}
