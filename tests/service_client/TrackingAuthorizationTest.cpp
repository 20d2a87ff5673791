// The tracking-consent hub: nothing to ask off iOS; on iOS the decision when to ask, the custom
// overlay or the system prompt, and the prompt's answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/os/Device.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmIDFAController.h"
#include "service_client/RemoteSettings/KavGmRemoteSettings.h"
#include "support/LaunchTest.h"

using KavroGM::IDFAAuthorizationStatus;
using KavroGM::KavGm;
using KavroGM::KavGmIDFAController;
using KavroGM::KavGmTrackingPrompt;

namespace {

// Records what the consent hub announces, in order, so a test can compare whole sequences of
// overlay requests, system prompts and status changes. The callback counter shows when an attempt
// has ended.
class TrackingAuthorizationTest : public TestSupport::LaunchTest {
protected:
    void SetUp() override { KavroLog::KavLog::IsDebugModeOn = true; }
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }
    // An iPhone whose remote settings are `settings` (the stored copy, as an offline start has).
    void Phone(const char* settings = "{}", std::optional<IDFAAuthorizationStatus> answer = IDFAAuthorizationStatus::Authorized) {
        // The order matters: the settings text must be stored before StartOffline reads it, and
        // the answer and the subscriptions must be in place before a test makes its first attempt.
        Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
        Platform::Preferences::SetString("settings", settings);
        KavGm::RemoteSettingsProvider()->StartOffline();
        // An empty optional scripts a prompt that gives no answer.
        KavGmTrackingPrompt::ScriptAnswer(answer);
        KavGmIDFAController::AuthorizationStatusChanged.Subscribe([this](IDFAAuthorizationStatus s) { changes.push_back(s); });
        KavGmIDFAController::IDFACustomUiAuthorizationInitiated.Subscribe(
            [this](bool atStart, bool isInitial) { customUi.emplace_back(atStart, isInitial); });
        KavGmIDFAController::IDFANativeUiAuthorizationInitiated.Subscribe(
            [this](bool atStart, bool isInitial, int32_t tries) { nativeUi.emplace_back(atStart, isInitial, tries); });
    }

    Platform::EngineLog::Capture log;
    int callbacks = 0;
    std::vector<IDFAAuthorizationStatus> changes;
    std::vector<std::pair<bool, bool>> customUi;
    std::vector<std::tuple<bool, bool, int32_t>> nativeUi;
};

} // namespace

TEST_F(TrackingAuthorizationTest, OffIosNothingIsNeededAndTheCallbackRunsAtOnce) {
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::Android);
    KavGmIDFAController::AuthorizationStatusChanged.Subscribe([this](IDFAAuthorizationStatus s) { changes.push_back(s); });
    KavGmIDFAController::TryToInitiateAuthorization(true, true, [this] { ++callbacks; });
    EXPECT_EQ(callbacks, 1) << "synchronously";
    EXPECT_TRUE(log.Contains("[KavGmIDFAController] : Request Authorization is ONLY avaliable in iOS"));
    // A null callback is accepted, and the frames stepped below would reveal a callback that had
    // only been postponed.
    KavGmIDFAController::TryToInitiateAuthorization(true, true, nullptr);
    KavGmIDFAController::RequestAuthorization(true, true);
    StepFrames(3);
    EXPECT_EQ(callbacks, 1) << "a second attempt without a callback runs nothing";
    EXPECT_EQ(KavGmIDFAController::AuthorizationStatus(), IDFAAuthorizationStatus::NotNecessary);
    EXPECT_FALSE(KavGmIDFAController::IsAuthorizationNeeded());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(KavGmTrackingPrompt::ShownCount(), 0);
}

// With empty remote settings the custom overlay is off, so the attempt goes straight to the system
// prompt. The callback is held until the answer arrives, which takes frames, and the status change
// is announced by then.
TEST_F(TrackingAuthorizationTest, WithoutTheCustomUiTheSystemPromptIsAskedOnceAndItsAnswerEndsTheAttempt) {
    Phone();
    EXPECT_EQ(KavGmIDFAController::AuthorizationStatus(), IDFAAuthorizationStatus::NotDetermined);
    KavGmIDFAController::TryToInitiateAuthorization(true, true, [this] { ++callbacks; });
    EXPECT_TRUE(customUi.empty()) << "the overlay is skipped";
    ASSERT_EQ(nativeUi.size(), 1u);
    // The two true arguments of the attempt do not reach this event: the direct path requests with
    // false, false. The 1 is the try count after the first attempt.
    EXPECT_EQ(nativeUi[0], std::make_tuple(false, false, 1)) << "RequestAuthorization(false, false)";
    EXPECT_EQ(callbacks, 0) << "the attempt lasts until the prompt answers";
    StepFrames(2);
    EXPECT_EQ(changes, std::vector<IDFAAuthorizationStatus>{IDFAAuthorizationStatus::Authorized});
    EXPECT_EQ(KavGmIDFAController::AuthorizationStatus(), IDFAAuthorizationStatus::Authorized);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(KavGmIDFAController::IDFAAuthorizationRequested());
    // The request is also stored as an integer preference, which is what can carry it over to a
    // later start.
    EXPECT_EQ(Platform::Preferences::GetInt("idfaAuthorizationRequested"), 1);

    KavGmIDFAController::RequestAuthorization(true, true); // already requested: nothing
    // The status is decided by now, so this attempt ends without a second prompt and its callback
    // still runs.
    KavGmIDFAController::TryToInitiateAuthorization(true, true, [this] { ++callbacks; });
    StepFrames(2);
    EXPECT_EQ(nativeUi.size(), 1u);
    EXPECT_EQ(KavGmTrackingPrompt::ShownCount(), 1);
    EXPECT_EQ(callbacks, 2) << "nothing to ask: the callback runs at once";
}

TEST_F(TrackingAuthorizationTest, TheAnswerIsKeptPerInstallationAsTheSystemKeepsIt) {
    Phone("{}", IDFAAuthorizationStatus::Denied);
    KavGmIDFAController::RequestAuthorization(false, false);
    StepFrames(2);
    EXPECT_EQ(KavGmIDFAController::AuthorizationStatus(), IDFAAuthorizationStatus::Denied);
    Relaunch();
    // The platform has to be simulated again before the status is read; on Android, for one, the
    // status would be NotNecessary whatever was answered.
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
    EXPECT_EQ(KavGmIDFAController::AuthorizationStatus(), IDFAAuthorizationStatus::Denied);
    int ran = 0;
    KavGmIDFAController::TryToInitiateAuthorization(true, true, [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    // The prompt of the first launch is not counted here, so 0 means that this launch showed none
    // and took the answer from what was kept.
    EXPECT_EQ(KavGmTrackingPrompt::ShownCount(), 0);
}

// With the overlay switched on, an attempt only raises the custom event and waits. The game ends
// it through ExecuteCallback, and since no system prompt was requested, the consent remains open
// for a later attempt.
TEST_F(TrackingAuthorizationTest, WithTheCustomUiTheOverlayIsAskedFirstAndLaterLeavesTheConsentOpen) {
    Phone(R"({"idfaAuthorizationWithCustomUi":true})");
    KavGmIDFAController::TryToInitiateAuthorization(true, true, [this] { ++callbacks; });
    ASSERT_EQ(customUi, (std::vector<std::pair<bool, bool>>{{true, true}}));
    EXPECT_TRUE(nativeUi.empty());
    // Showing the overlay does not count as a request; only the system prompt sets this flag.
    EXPECT_FALSE(KavGmIDFAController::IDFAAuthorizationRequested());
    KavGmIDFAController::ExecuteCallback(); // the player postponed
    EXPECT_EQ(callbacks, 1);
    KavGmIDFAController::ExecuteCallback();
    EXPECT_EQ(callbacks, 1) << "the callback is cleared after it ran";
    // The next start asks again, no longer as the initial request.
    KavGmIDFAController::TryToInitiateAuthorization(true, true, nullptr);
    // The second value is the initial mark, now false because an overlay was already asked for,
    // while the first still says that the attempt came at the start.
    EXPECT_EQ(customUi.back(), std::make_pair(true, false));
    EXPECT_EQ(KavGmIDFAController::IDFAAuthorizationTotalTryCount(), 2);
}

TEST_F(TrackingAuthorizationTest, WithoutAnAnswerTheStatusStaysUndecided) {
    Phone("{}", std::nullopt);
    KavGmIDFAController::TryToInitiateAuthorization(true, true, [this] { ++callbacks; });
    // A scripted answer arrives within two frames in the other tests, so ten are ample to show
    // that the attempt keeps waiting and its callback stays unrun.
    StepFrames(10);
    EXPECT_EQ(KavGmIDFAController::AuthorizationStatus(), IDFAAuthorizationStatus::NotDetermined);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(KavGmTrackingPrompt::ShownCount(), 1);
}

// The switch outranks the custom overlay setting. The attempt still runs its callback, so a start
// sequence waiting on it goes on, and it is not counted as a try.
TEST_F(TrackingAuthorizationTest, TheRemoteSwitchOffAsksNothing) {
    Phone(R"({"idfaAuthorizationEnabled":false,"idfaAuthorizationWithCustomUi":true})");
    KavGmIDFAController::TryToInitiateAuthorization(true, true, [this] { ++callbacks; });
    KavGmIDFAController::RequestAuthorization(true, true);
    StepFrames(2);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(customUi.empty());
    EXPECT_TRUE(nativeUi.empty());
    EXPECT_FALSE(KavGmIDFAController::IDFAAuthorizationRequested());
    EXPECT_EQ(KavGmIDFAController::IDFAAuthorizationTotalTryCount(), 0);
}

TEST_F(TrackingAuthorizationTest, InGameAttemptsAskFromTheThresholdOnAndThenEveryInterval) {
    struct Case {
        int32_t tries, threshold, interval;
        bool overrideInterval, asks;
    };
    // An attempt asks when it has reached the threshold and its distance from it is a multiple of
    // the interval: with threshold 1 and interval 3, tries 4 and 7 are 3 and 6 away and ask, try 2
    // is 1 away and does not. The override asks even below the threshold, as in try 1 of 5. An
    // interval of 0 cannot serve as a divisor, and that row expects to ask.
    const Case cases[] = {
        {1, 1, 3, false, true},  {2, 1, 3, false, false}, {4, 1, 3, false, true}, {7, 1, 3, false, true},
        {1, 2, 3, false, false}, {2, 2, 3, false, true},  {1, 5, 3, true, true},  {3, 1, 0, false, true},
        {3, 1, -2, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KavGmIDFAController::ShouldAsk(c.tries, c.overrideInterval, c.threshold, c.interval), c.asks)
            << "tries " << c.tries << " threshold " << c.threshold << " interval " << c.interval;

    // With threshold 2 and interval 2, try 2 is 0 away and try 4 is 2 away, so both ask. The
    // overlay of try 2 is still marked initial: the mark follows the first asking, not the first
    // try.
    Phone(R"({"idfaAuthorizationWithCustomUi":true,"idfaAuthorizationInitialThreshold":2,"idfaAuthorizationInterval":2})");
    for (int i = 0; i < 4; ++i) KavGmIDFAController::TryToInitiateAuthorization(false, false, [this] { ++callbacks; });
    EXPECT_EQ(customUi, (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}})) << "tries 2 and 4";
    EXPECT_EQ(callbacks, 2) << "tries 1 and 3 end at once; the asked ones wait for the overlay";
}
