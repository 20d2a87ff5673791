/*
 * Checks the device facts that DeviceUtility gives against the engine's Device. Each id test
 * installs a fake Android bridge or none, picks the simulated platform, then asks for the id and
 * looks at three things: the text returned, what the bridge was asked, and the errors captured
 * from the log. The id is expected to be non-empty only on Android with a bridge that answers.
 */
#include "foundation/DeviceUtility.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/EngineLog.h"
#include "platform/os/Device.h"
#include "support/EngineTest.h"

using KavroUtils::DeviceUtility;
using Platform::Device;
using Platform::EngineLog;
using Platform::LogChannel;
using Platform::RuntimePlatform;

namespace {

// Gives the same answer to every name and records the names, so a test can tell an unasked bridge
// from one that had no value.
class FakeAndroidBridge : public Platform::IAndroidBridge {
public:
    explicit FakeAndroidBridge(std::optional<std::string> answer) : _answer(std::move(answer)) {}
    std::optional<std::string> SecureSettingsString(const std::string& name) override {
        asked.push_back(name);
        return _answer;
    }
    std::vector<std::string> asked;

private:
    std::optional<std::string> _answer;
};

// The simulated platform and the bridge are the engine's: each test starts from the desktop.
class DeviceUtilityTest : public TestSupport::EngineTest {
protected:
    EngineLog::Capture capture;
};

TEST_F(DeviceUtilityTest, OnAndroidTheIdComesFromSecureSettings) {
    // The test keeps its own shared pointer to read `asked` after the call.
    auto bridge = std::make_shared<FakeAndroidBridge>("9774d56d682e549c");
    Device::SetAndroidBridge(bridge);
    Device::SimulatePlatform(RuntimePlatform::Android);
    EXPECT_EQ(DeviceUtility::GetDeviceUniqueId(), "9774d56d682e549c");
    EXPECT_EQ(bridge->asked, std::vector<std::string>{"android_id"});
    EXPECT_TRUE(capture.On(LogChannel::Error).empty());
}

TEST_F(DeviceUtilityTest, WithoutAnAnswerTheIdIsEmptyAndTheErrorLogged) {
    struct Case {
        const char* what;
        // nullopt simulates no platform, which the case names call Linux.
        std::optional<RuntimePlatform> platform;
        bool installBridge;
    };
    const std::vector<Case> cases = {
        {"Linux, no bridge", std::nullopt, false},
        {"Linux with a bridge", std::nullopt, true},
        {"iOS with a bridge", RuntimePlatform::IPhonePlayer, true},
        {"Android without bridge", RuntimePlatform::Android, false},
    };
    for (const auto& c : cases) {
        // One capture serves the whole loop: without this the second case would count two errors,
        // not one.
        capture.Clear();
        // Made fresh for each case, so `asked` starts empty even where the bridge is not
        // installed.
        auto bridge = std::make_shared<FakeAndroidBridge>("id");
        Device::SetAndroidBridge(c.installBridge ? bridge : nullptr);
        Device::SimulatePlatform(c.platform);
        EXPECT_EQ(DeviceUtility::GetDeviceUniqueId(), "") << c.what;
        EXPECT_EQ(capture.On(LogChannel::Error).size(), 1u) << c.what;
        // Off Android an installed bridge is never consulted.
        EXPECT_TRUE(bridge->asked.empty()) << c.what;
    }
}

TEST_F(DeviceUtilityTest, AndroidBridgeWithoutAValueGivesEmptyId) {
    auto bridge = std::make_shared<FakeAndroidBridge>(std::nullopt);
    Device::SetAndroidBridge(bridge);
    Device::SimulatePlatform(RuntimePlatform::Android);
    EXPECT_EQ(DeviceUtility::GetDeviceUniqueId(), "");
    // One question shows the empty id came from the bridge's missing value, not from skipping the
    // bridge.
    EXPECT_EQ(bridge->asked.size(), 1u);
    EXPECT_TRUE(capture.Contains(LogChannel::Error, "android_id"));
}

TEST_F(DeviceUtilityTest, OsAndModelAreTheEngineFacts) {
    EXPECT_EQ(DeviceUtility::GetDeviceOs(), Device::OperatingSystem());
    EXPECT_EQ(DeviceUtility::GetDeviceModel(), Device::Model());
    // Two empty strings would pass the comparisons above, so emptiness is ruled out separately.
    EXPECT_FALSE(DeviceUtility::GetDeviceOs().empty());
    EXPECT_FALSE(DeviceUtility::GetDeviceModel().empty());
}

} // namespace
