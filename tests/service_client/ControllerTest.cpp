/*
 * Drives the scene's controller component against a scripted server and checks what it passes on:
 * application lifecycle events, the minimum version check, quality settings and the store id. A
 * test first scripts replies or cuts the network, then calls Boot, then lets time pass with Run or
 * engine.Step. The controller's events are static, so tests can subscribe before a controller
 * exists. The version check depends on the KavGm facade having initialised, while the controller
 * counts as initialised even after a failed attempt.
 */
#include <gtest/gtest.h>

#include "ServiceClientFixture.h"
#include "platform/core/Screen.h"

using namespace ServiceClientTest;
using KavroGM::KavGm;
using KavroGM::KavGmControllerBase;

namespace {

class ControllerTest : public ServiceFixture {};

} // namespace

TEST_F(ControllerTest, LifecycleEventsAreSwallowedDuringTheFirstFixedStepButAPauseStillRecordsTheTime) {
    std::vector<std::string> events;
    KavGmControllerBase::PauseStateChanged.Subscribe([&](bool p) { events.push_back(p ? "pause" : "resume"); });
    KavGmControllerBase::FocusStateChanged.Subscribe([&](bool f) { events.push_back(f ? "focus" : "unfocus"); });
    KavGmControllerBase::ApplicationQuit.Subscribe([&] { events.push_back("quit"); });
    // Without a connection no server reply can interfere with the order of events.
    Platform::Network::OverrideReachability(Platform::NetworkReachability::NotReachable);
    auto* controller = Boot();
    EXPECT_TRUE(controller->GetGameObject().IsPersistent());
    engine.Step(0.005f); // Start has run; the first fixed step has not passed
    engine.SetPaused(true);
    // Pause and focus both change inside the first fixed step. Neither reaches the subscribers,
    // yet the pause has stored the last active time.
    engine.SetFocused(false);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(log.Contains("On first frame. Will not fire Pause event."));
    EXPECT_TRUE(log.Contains("On first frame. Will not fire Focus event."));
    EXPECT_TRUE(Platform::Preferences::HasKey("gmLastActiveAt"));
    Run(0.1);
    EXPECT_TRUE(log.Contains("[DEBUG] [KavGmController] : First frame finished!"));
    // The first fixed step is over, so the opposite changes are now passed on. The list ends up
    // without the swallowed pause and unfocus.
    engine.SetPaused(false);
    engine.SetFocused(true);
    engine.Shutdown(true);
    EXPECT_EQ(events, (std::vector<std::string>{"resume", "focus", "quit"}));
}

TEST_F(ControllerTest, AServerMinimumAboveThisVersionRaisesUpdateRequiredOnce) {
    // This build's version is 0.1.
    server.Script(kInitialize, Reply::Json(200, R"({"ServerReturnCode":0,"playerId":1,"gameSettings":"{\"minClientVersion\":0.2}"})"));
    int raised = 0;
    KavGmControllerBase::UpdateRequired.Subscribe([&] { ++raised; });
    Boot();
    Run(1);
    ASSERT_TRUE(KavGm::IsInitialized());
    // 0.2 is above 0.1, and a whole second of frames after the reply raises no second event.
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "Min Client Version requirement does NOT satisfied!"));
}

TEST_F(ControllerTest, AMinimumEqualToThisVersionRaisesNothing) {
    // The settings are JSON inside a JSON string, hence the escaped quotes. The minimum is
    // inclusive: 0.1 against 0.1 passes.
    server.Script(kInitialize, Reply::Json(200, R"({"ServerReturnCode":0,"playerId":1,"gameSettings":"{\"minClientVersion\":0.1}"})"));
    int raised = 0;
    KavGmControllerBase::UpdateRequired.Subscribe([&] { ++raised; });
    Boot();
    Run(1);
    ASSERT_TRUE(KavGm::IsInitialized());
    EXPECT_EQ(raised, 0);
}

TEST_F(ControllerTest, TheVersionCheckWaitsForTheFacade) {
    server.Script(kInitialize, Reply::Status(503));
    auto* controller = Boot();
    Run(1);
    // The two initialised states differ here: the controller is ready after the 503, but the
    // facade is not, so the version check logs an error and requires no update.
    EXPECT_TRUE(KavGmControllerBase::IsInitialized());
    EXPECT_FALSE(controller->IsUpdateRequired());
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "Kavro GM is not initialized yet!"));
}

TEST_F(ControllerTest, AQualitySettingRescalesTheInitialResolution) {
    Platform::Network::OverrideReachability(Platform::NetworkReachability::NotReachable);
    Boot();
    std::vector<std::pair<int, int>> changes;
    KavGmControllerBase::ResolutionChanged.Subscribe([&](int32_t w, int32_t h) { changes.emplace_back(w, h); });
    // Setting 10 keeps the full size. As the resolution does not change, no event is raised.
    KavGm::LiveTune()->QualitySettingsApplied.Raise(10);
    EXPECT_EQ(Platform::Screen::width(), 720);
    EXPECT_TRUE(changes.empty());
    KavGm::LiveTune()->QualitySettingsApplied.Raise(1);
    // Setting 1 has the multiplier 0.5, so 720 by 1280 becomes 360 by 640.
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{360, 640}}));
    EXPECT_EQ(Platform::Screen::height(), 640);
    EXPECT_TRUE(log.Contains("[DEBUG] [KavGmController] [ApplyQualitySettings]: QualitySetting: 1Multiplier: 0.5"));
    KavGm::LiveTune()->QualitySettingsApplied.Raise(10);
    EXPECT_EQ(Platform::Screen::width(), 720) << "measured from the initial size, not the last one";
}

class StoreIdTest : public FreshClientTest {};

TEST_F(StoreIdTest, AndroidUsesThePackageNameIosTheSceneStoreIdAndOtherPlatformsNone) {
    struct Case {
        std::optional<Platform::RuntimePlatform> platform;
        const char* storeId;
    };
    for (const Case& c : {Case{Platform::RuntimePlatform::Android, "com.roofshot.game"}, Case{Platform::RuntimePlatform::IPhonePlayer, "6400"},
                          Case{std::nullopt, ""}}) {
        // Each case needs a new client, since the platform has to be simulated before the
        // controller is added.
        NewClient();
        Platform::Network::OverrideReachability(Platform::NetworkReachability::NotReachable);
        Platform::Device::SimulatePlatform(c.platform);
        // The scene's id is the same in every case, so the different results come from the
        // platform alone. Android ignores it in favour of the package name.
        AddController([](KavroGM::KavGmController& controller) { controller._gameSettings.AppStoreId = "6400"; });
        EXPECT_EQ(KavGm::GameSettings().AppStoreId(), c.storeId);
        EXPECT_TRUE(KavGm::GameSettings().LegacyMarketingEnabled()) << "the scene record's default";
    }
}
