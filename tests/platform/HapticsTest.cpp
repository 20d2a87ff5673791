/*
 * Checks that vibration pulses are recorded on a simulated phone but not on a desktop, cut to a
 * maximum length, and forgotten when the engine restarts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/os/Device.h"
#include "platform/os/Haptics.h"
#include "support/EngineTest.h"

using Platform::Haptics;

namespace {
class HapticsTest : public TestSupport::EngineTest {};

std::vector<int32_t> Recorded() { return {Haptics::Recorded().begin(), Haptics::Recorded().end()}; }
} // namespace

TEST_F(HapticsTest, ASimulatedPhoneKeepsEachPulseItWasAskedForAndADesktopNone) {
    EXPECT_FALSE(Haptics::Vibrate(30)) << "a desktop has no motor";
    EXPECT_TRUE(Recorded().empty());

    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::Android);
    EXPECT_TRUE(Haptics::Vibrate(30));
    EXPECT_FALSE(Haptics::Vibrate(0)) << "an empty pulse is no pulse";
    EXPECT_FALSE(Haptics::Vibrate(-5));
    EXPECT_TRUE(Haptics::Vibrate(60000)) << "cut to the longest pulse";
    // The refused pulses of 0 and -5 leave no entry, and the long one is recorded at the length it
    // was cut to.
    EXPECT_EQ(Recorded(), (std::vector<int32_t>{30, Haptics::MaximumMilliseconds}));

    RestartEngine();
    EXPECT_TRUE(Recorded().empty()) << "a new run starts with none";
}
