// The social wrapper over the recorded SDK stand-in: activation after initialisation and consent,
// queued reports in order, the first-launch event, and the event log in the data directory.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/os/Device.h"
#include "platform/os/Preferences.h"
#include "service_client/FacebookSdk.h"
#include "service_client/KavFacebookController.h"
#include "service_client/KavGmIDFAController.h"
#include "support/LaunchTest.h"

using KavroFacebook::FacebookSdk;
using KavroFacebook::KavFacebookController;
using KavroGM::IDFAAuthorizationStatus;
using KavroGM::KavGmIDFAController;

namespace {

// Plays launches of the app with Relaunch, which drops the SDK's recorded events but keeps
// Preferences and the data directory. That split lets a test tell what was sent in this launch
// from what was stored.
class FacebookWrapperTest : public TestSupport::LaunchTest {
protected:
    void SetUp() override { KavroLog::KavLog::IsDebugModeOn = true; }
    // The debug flag is static and would otherwise stay on for tests of other fixtures in the same
    // process.
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }
    // Gives the recorded events' names in the order the SDK received them, so one comparison
    // covers both content and order.
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& e : FacebookSdk::Events()) names.push_back(e.name);
        return names;
    }

    // Captures from the fixture's construction, so lines of earlier launches in the same test stay
    // visible unless the test clears them.
    Platform::EngineLog::Capture log;
};

} // namespace

TEST_F(FacebookWrapperTest, AFirstLaunchWithoutConsentLogsFirstOpenOnActivationAndTheNextLaunchDoesNot) {
    KavFacebookController::Initialize();
    KavFacebookController::ReportFirstLevelCompleted(); // before the activation: waits behind FB_FirstOpen
    EXPECT_TRUE(KavFacebookController::IsFirstLaunch());
    // The fallback of 7 proves that the 0 was really stored. It is written during Initialize,
    // before the SDK is up.
    EXPECT_EQ(Platform::Preferences::GetInt("gmFbIsFirstTime", 7), 0);
    EXPECT_FALSE(KavFacebookController::IsActivated()) << "initialise completes on a later frame";
    EXPECT_TRUE(Names().empty());
    StepFrames(2);
    EXPECT_TRUE(KavFacebookController::IsActivated());
    // This platform asks for no consent, so tracking is simply switched on.
    EXPECT_EQ(FacebookSdk::AdvertiserTrackingEnabled(), true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"FB_FirstOpen", "FB_FirstLevelCompleted"}));
    EXPECT_TRUE(log.Contains("[KavFacebookController] [Initialize]: Initializing Facebook SDK"));
    EXPECT_TRUE(log.Contains("[KavFacebookController] : Facebook initialize result: True"));
    EXPECT_TRUE(log.Contains("[KavFacebookController] : Facebook activated"));
    EXPECT_TRUE(log.Contains("[KavFacebookController] [Report]: FB_FirstOpen logged"));

    // The second launch finds the stored first-time flag, which is what keeps FB_FirstOpen from
    // being queued again.
    Relaunch();
    KavFacebookController::Initialize();
    StepFrames(2);
    EXPECT_FALSE(KavFacebookController::IsFirstLaunch());
    EXPECT_TRUE(KavFacebookController::IsActivated());
    EXPECT_TRUE(Names().empty()) << "no second FB_FirstOpen";

    // The file outlives the relaunch and holds one JSON object a line. Two lines after two
    // launches show that the second launch appended nothing.
    std::ifstream in(DataDirectory() / "events.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"event":"FB_FirstOpen"})", R"({"event":"FB_FirstLevelCompleted"})"}));
}

TEST_F(FacebookWrapperTest, ReportsOfALaunchThatEndsBeforeTheActivationGoOutWithTheNextLaunchFirstOfAll) {
    KavFacebookController::Initialize();
    KavFacebookController::Report("Custom", 2.5f, {{"k", "v"}, {"n", 3}});
    // The two are FB_FirstOpen, queued by Initialize itself, and Custom.
    EXPECT_EQ(KavFacebookController::QueuedEventCount(), 2u);
    // The queue is stored while events are still waiting, not at a clean exit, so a killed process
    // loses nothing that was queued.
    EXPECT_TRUE(Platform::Preferences::HasKey(KavFacebookController::QueuedEventsKey));
    Relaunch(); // ended (killed, or the consent never came) before the SDK was up: nothing went out
    EXPECT_TRUE(Names().empty());

    KavFacebookController::Initialize();
    // This is no longer a first launch, so the FB_FirstOpen sent below can only come from the
    // stored queue.
    EXPECT_FALSE(KavFacebookController::IsFirstLaunch());
    KavFacebookController::ReportFirstLevelCompleted(); // this launch's own report queues behind them
    StepFrames(2);
    ASSERT_EQ(Names(), (std::vector<std::string>{"FB_FirstOpen", "Custom", "FB_FirstLevelCompleted"}));
    // The value and the parameters survive the trip through Preferences along with the name.
    EXPECT_EQ(FacebookSdk::Events()[1].valueToSum, 2.5f);
    EXPECT_EQ(FacebookSdk::Events()[1].parameters, nlohmann::json({{"k", "v"}, {"n", 3}}));
    EXPECT_EQ(KavFacebookController::QueuedEventCount(), 0u);
    EXPECT_FALSE(Platform::Preferences::HasKey(KavFacebookController::QueuedEventsKey)) << "delivered: no longer kept";

    // A third launch checks that delivery also emptied the stored copy; a leftover would be sent
    // again here.
    Relaunch();
    KavFacebookController::Initialize();
    StepFrames(2);
    EXPECT_TRUE(Names().empty()) << "delivered once";
}

TEST_F(FacebookWrapperTest, AStoredQueueThatCannotBeReadIsKeptAsideAndTheLaunchGoesOn) {
    // The texts fail at different depths: no JSON at all, a name that is a number, a value too
    // large for a float, and an object where an array is expected.
    for (const std::string text : {"not json", R"([{"event":7}])", R"([{"event":"E","valueToSum":1e300}])", R"({"event":"E"})"}) {
        SCOPED_TRACE(text);
        Relaunch();
        // Marks the first launch as past. Otherwise FB_FirstOpen would be sent and the list of
        // names could not be empty.
        Platform::Preferences::SetInt(KavFacebookController::FirstTimeKey, 0);
        Platform::Preferences::SetString(KavFacebookController::QueuedEventsKey, text);
        // Clears the lines of the previous pass, so that the error found below belongs to this
        // text.
        log.Clear();
        KavFacebookController::Initialize();
        StepFrames(2);
        EXPECT_TRUE(KavFacebookController::IsActivated());
        EXPECT_TRUE(Names().empty());
        EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "The stored app events cannot be read"));
        EXPECT_FALSE(Platform::Preferences::HasKey(KavFacebookController::QueuedEventsKey));
        // The text is moved unchanged to a second key. Removing it from the first keeps the next
        // launch from failing on it again.
        EXPECT_EQ(Platform::Preferences::GetString(KavFacebookController::UnreadableQueuedEventsKey), text);
    }
}

TEST_F(FacebookWrapperTest, UndecidedConsentHoldsEverythingBackAndADenialStillActivatesWithTrackingOff) {
    // The iPhone platform is what makes the wrapper wait for the player's decision.
    Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
    KavFacebookController::Initialize();
    KavFacebookController::Report("Custom", 2.5f, {{"k", "v"}, {"n", 3}});
    // Two frames are enough for activation elsewhere in these tests, so five show that it is the
    // consent that holds it back.
    StepFrames(5);
    EXPECT_TRUE(log.Contains("[KavFacebookController] : Wait for authorization!"));
    EXPECT_FALSE(KavFacebookController::IsActivated());
    // Three states matter here: on, off and not yet set. An undecided player must leave the
    // setting untouched, not off.
    EXPECT_FALSE(FacebookSdk::AdvertiserTrackingEnabled().has_value());
    EXPECT_TRUE(Names().empty());

    // The activation and the sending of the queue happen inside this call; no frame is stepped
    // before the checks.
    KavGmIDFAController::AuthorizationStatusChanged.Raise(IDFAAuthorizationStatus::Denied);
    EXPECT_TRUE(KavFacebookController::IsActivated());
    EXPECT_EQ(FacebookSdk::AdvertiserTrackingEnabled(), false);
    EXPECT_TRUE(log.Contains("[KavFacebookController] : FacebookAdvertiserTrackingEnabled: False"));
    ASSERT_EQ(Names(), (std::vector<std::string>{"FB_FirstOpen", "Custom"}));
    const auto& custom = FacebookSdk::Events()[1];
    EXPECT_EQ(custom.valueToSum, 2.5f);
    EXPECT_EQ(custom.parameters, nlohmann::json({{"k", "v"}, {"n", 3}})) << "handed over unchanged";
    // The JSON library sorts object keys, so the line reads event, parameters, valueToSum whatever
    // order they were set in.
    EXPECT_EQ(FacebookSdk::ToJsonLine(custom), R"({"event":"Custom","parameters":{"k":"v","n":3},"valueToSum":2.5})");
    // A later change of mind in the same launch no longer reaches the SDK.
    KavGmIDFAController::AuthorizationStatusChanged.Raise(IDFAAuthorizationStatus::Authorized);
    EXPECT_EQ(FacebookSdk::AdvertiserTrackingEnabled(), false) << "the consent handler ran once";
}

TEST_F(FacebookWrapperTest, ADecidedConsentSetsTrackingFromTheStatusAtOnce) {
    for (const auto& [stored, tracking] : {std::pair{IDFAAuthorizationStatus::Authorized, true}, {IDFAAuthorizationStatus::Restricted, false}}) {
        Relaunch();
        Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
        // The decision must be stored before Initialize, which reads it instead of waiting for the
        // status event.
        Platform::Preferences::SetInt(KavroGM::KavGmTrackingPrompt::StatusKey, static_cast<int>(stored));
        KavFacebookController::Initialize();
        StepFrames(2);
        EXPECT_TRUE(KavFacebookController::IsActivated());
        EXPECT_EQ(FacebookSdk::AdvertiserTrackingEnabled(), tracking);
        // The log is not cleared between the passes, but they expect different words, so the first
        // pass cannot satisfy the second.
        EXPECT_TRUE(log.Contains(std::string("AdvertiserTrackingEnabled: ") + (tracking ? "True" : "False")));
    }
}

TEST_F(FacebookWrapperTest, AFailedInitialisationNeverActivatesAndKeepsTheReportsQueued) {
    // Has to be set before Initialize, as the result arrives on a later frame.
    FacebookSdk::FailInitialization(true);
    KavFacebookController::Initialize();
    KavFacebookController::Report("Later");
    StepFrames(5);
    EXPECT_TRUE(log.Contains("Facebook initialize result: False"));
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "Failed to Initialize the Facebook SDK"));
    EXPECT_FALSE(KavFacebookController::IsActivated());
    EXPECT_TRUE(Names().empty());
}

TEST_F(FacebookWrapperTest, AnUnwritableEventLogIsReportedAndTheEventIsKept) {
    TestSupport::TempDir dir{"roofshot-fb"};
    // The subdirectory is not created, so the event log cannot be opened for appending.
    Platform::Device::SetDataDirectory(dir.Path() / "missing");
    KavFacebookController::Initialize();
    StepFrames(2);
    // The SDK's record in memory does not depend on the file: the event counts as sent even though
    // its line was lost.
    EXPECT_EQ(Names(), std::vector<std::string>{"FB_FirstOpen"});
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "cannot append the app event FB_FirstOpen"));
}
