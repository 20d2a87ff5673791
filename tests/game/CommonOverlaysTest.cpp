// The common screens in the shipped main scene: the tracking-consent overlay (its open, Allow and
// Later, show count, glow and decision report), its deferral behind another overlay, the
// no-internet overlay and the update-required popup.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/InternetConnectionController.h"
#include "foundation/KavLog.h"
#include "game/GameComponents.h"
#include "game/ui/CommonOverlays.h"
#include "game/ui/CommonUiController.h"
#include "navigation/CommonContentTypes.h"
#include "navigation/Nav.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "platform/os/Device.h"
#include "platform/os/Preferences.h"
#include "platform/ui/RectTransform.h"
#include "service_client/FacebookSdk.h"
#include "service_client/KavFacebookController.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmControllerBase.h"
#include "service_client/KavGmIDFAController.h"
#include "support/EngineTest.h"

using Game::Scripts::Controllers::CommonUiController;
using Game::Scripts::Views::Overlays::IDFAAuthorizationOverlay;
using Game::Scripts::Views::Overlays::IDFAAuthorizationOverlayParams;
using KavroGM::IDFAAuthorizationStatus;
using KavroGM::KavGmIDFAController;
using KavroNavigation::CommonContentTypes;
using KavroNavigation::Nav;

namespace {

// Drives the shipped main scene through the consent, no-internet and update screens. A test first
// calls Start, or prepares the same pieces itself, then steps frames and reads the outcome from
// the overlay, the navigation, the preferences, the captured log and the recorded Facebook events.
class CommonOverlaysTest : public TestSupport::EngineTest {
protected:
    // The components are registered and the asset root is set before a test loads the scene. The
    // debug flag is static and would outlive the fixture, so TearDown puts it back to false.
    void SetUp() override {
        KavroLog::KavLog::IsDebugModeOn = true;
        Game::RegisterGameComponents();
        Platform::Resources::SetRoot(ROOFSHOT_SOURCE_ASSETS);
    }
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }
    // The application start on an iPhone: load-time start-up, then the main scene (offline: the
    // service client is usable on the stored remote settings).
    void Start(const char* settings = R"({"idfaAuthorizationWithCustomUi":true})",
               std::optional<IDFAAuthorizationStatus> answer = IDFAAuthorizationStatus::Authorized) {
        // The order matters: the platform, the stored settings and the scripted prompt answer have
        // to be in place before the two controllers initialise, and the controllers before the
        // scene loads, as at a real start.
        Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
        Platform::Preferences::SetString("settings", settings);
        KavroGM::KavGmTrackingPrompt::ScriptAnswer(answer);
        KavroFacebook::KavFacebookController::Initialize();
        CommonUiController::Initialize();
        auto roots = Platform::Resources::LoadSceneFile("Scenes/Main");
        ASSERT_TRUE(roots) << roots.Error().ToString();
        // The scene owns the overlay; the fixture only borrows the pointer. The argument true lets
        // the search find it while its object is still inactive.
        overlay = engine.GetScene().FindObjectOfType<IDFAAuthorizationOverlay>(true);
        ASSERT_NE(overlay, nullptr);
    }
    // Lets the decision reports waiting for the service client go, as its initialisation does
    // (offline here, so nothing else raises it).
    void ServiceInitialized(int abTestId = 0, int abTestGroup = 0) {
        // The ids go into the config before the event is raised, because the waiting report takes
        // them from there when it is sent.
        ASSERT_NE(KavroGM::KavGm::Config(), nullptr);
        KavroGM::KavGm::Config()->AbTestId = abTestId;
        KavroGM::KavGm::Config()->AbTestGroup = abTestGroup;
        KavroGM::KavGm::Initialized.Raise(KavroGM::KavGmParameters{}, KavroGM::KavGm::GameSettings());
    }
    bool ConsentOpen() const { return Nav::Overlay()->CompareActiveContentType(CommonContentTypes::IDFAAuthorizationOverlay); }
    // Taps at the button's centre on the screen, so the press takes the ordinary input path and
    // something lying over the button can catch it. Down and up fall in separate frames, so a
    // click costs two frames. The return type is void because the ASSERT macros need it.
    void Click(const Platform::Ref<Platform::UI::Button>& button) {
        ASSERT_NE(button.Get(), nullptr);
        const glm::vec2 at = button.Get()->GetComponent<Platform::UI::RectTransform>()->ScreenCenter();
        Platform::Input::SimulateDown(at);
        StepFrames(1);
        Platform::Input::SimulateUp(at);
        StepFrames(1);
    }
    // Picks the decision events by name, so other events sent by the wrapper do not disturb the
    // counts.
    static std::vector<KavroFacebook::AppEvent> Reports() {
        std::vector<KavroFacebook::AppEvent> out;
        for (const auto& e : KavroFacebook::FacebookSdk::Events())
            if (e.name == "ATTCustomOverlay") out.push_back(e);
        return out;
    }
    // Records the address in place of opening a page. Call it before the tap that leads to the
    // store.
    void CaptureUrls() {
        Platform::Device::SetUrlLauncher([this](const std::string& url) {
            urls.push_back(url);
            return true;
        });
    }

    // Captures from the construction of the fixture, so messages logged during Start can be
    // checked too.
    Platform::EngineLog::Capture log;
    // Stays null until Start has run; the test for other platforms does not use it.
    IDFAAuthorizationOverlay* overlay = nullptr;
    std::vector<std::string> urls;
};

} // namespace

// Covers the first show of all: the counter goes from nothing stored to 1, in the overlay and in
// the preferences alike.
TEST_F(CommonOverlaysTest, AtStartTheConsentOverlayOpensWithItsRemoteTextsCountsTheShowAndPulses) {
    // The settings hold a description but no header. The description must therefore appear as
    // sent, while the header falls back to the built-in default.
    Start(R"({"idfaAuthorizationWithCustomUi":true,"idfaAuthorizationDesc":"Most players say yes."})");
    StepFrames(30);
    ASSERT_TRUE(ConsentOpen());
    EXPECT_TRUE(overlay->OpenedAtStart());
    EXPECT_TRUE(overlay->IsInitial());
    EXPECT_EQ(overlay->TotalShowCount(), 1);
    EXPECT_EQ(Platform::Preferences::GetInt("attOverlayTotalShowCountKey"), 1);
    EXPECT_EQ(overlay->_headerText.Get()->text, IDFAAuthorizationOverlay::DefaultHeader);
    EXPECT_EQ(overlay->_descriptionText.Get()->text, "Most players say yes.");
    ASSERT_TRUE(overlay->IsGlowing());
    // The glow is judged by two alpha samples twelve frames apart; the test needs them to differ
    // and does not fix the curve or its speed.
    const float alphaBefore = overlay->_glowImage.Get()->color.a;
    StepFrames(12);
    EXPECT_NE(overlay->_glowImage.Get()->color.a, alphaBefore) << "the glow fades in and out";
    EXPECT_FALSE(KavroFacebook::KavFacebookController::IsActivated()) << "the consent is still open";
}

// Follows one decision through its stages: the tap stops the glow and asks the system, the service
// client's initialisation releases the report, and the system's answer closes the overlay and lets
// the Facebook event out.
TEST_F(CommonOverlaysTest, AllowReportsAndAsksTheSystemAndTheAnswerClosesTheOverlay) {
    Start();
    StepFrames(120); // the curtain's fade is over: taps reach the overlay
    ASSERT_TRUE(ConsentOpen());
    Click(overlay->_allowButton);
    // Called directly rather than through a tap, so the handler itself has to ignore it. The
    // single report with the result Allow further down shows that it did.
    overlay->LaterClicked(); // a second tap while the system prompt is up
    EXPECT_FALSE(log.Contains("ATTCustomOverlay event Reported!")) << "the report waits for the service client";
    // The ids 12 and 2 are set after the tap and still appear in the report, so they are read when
    // the report goes out and not when the button is pressed.
    ServiceInitialized(12, 2);
    EXPECT_FALSE(overlay->IsGlowing());
    // Stopping the glow leaves the image fully opaque, not at the alpha the fade had reached.
    EXPECT_EQ(overlay->_glowImage.Get()->color.a, 1.0f);
    EXPECT_TRUE(ConsentOpen()) << "Allow leaves the overlay open until the status changes";
    EXPECT_TRUE(log.Contains("Facebook - ATTCustomOverlay event Reported!\nAbTestId: 12\nAbTestGroup: 2\nResult: Allow\nAtStart: "
                             "True\nIsInitial: True\nShowCount: 1"));
    // Gives the scripted answer time to arrive and the closing animation time to finish.
    StepFrames(30);
    EXPECT_EQ(KavGmIDFAController::AuthorizationStatus(), IDFAAuthorizationStatus::Authorized);
    EXPECT_FALSE(overlay->GetGameObject().ActiveSelf());
    EXPECT_EQ(Nav::Overlay()->ActiveView(), nullptr);
    // The decision goes out once the wrapper activates, which the consent answer allows; one
    // decision per show.
    ASSERT_EQ(Reports().size(), 1u);
    // The event differs from the log line: the show count is named Count here and ShowCount there.
    // The flags travel as the strings True and False, while the ids and the count are numbers.
    EXPECT_EQ(Reports()[0].parameters, nlohmann::json({{"AbTestId", 12},
                                                        {"AbTestGroup", 2},
                                                        {"Result", "Allow"},
                                                        {"AtStart", "True"},
                                                        {"IsInitial", "True"},
                                                        {"Count", 1}}));
    EXPECT_EQ(KavroFacebook::FacebookSdk::AdvertiserTrackingEnabled(), true);
}

// Later must leave the system's question unasked: the prompt is shown zero times and the status
// stays undetermined, so the consent can still be requested another time.
TEST_F(CommonOverlaysTest, LaterReportsClosesAndEndsTheAttemptWithTheConsentStillOpen) {
    Start();
    StepFrames(120);
    ASSERT_TRUE(ConsentOpen());
    Click(overlay->_laterButton);
    StepFrames(30);
    EXPECT_EQ(Nav::Overlay()->ActiveView(), nullptr);
    // The request flag is down again, which marks this attempt as finished although nothing was
    // decided.
    EXPECT_FALSE(KavGmIDFAController::IDFAAuthorizationRequested());
    EXPECT_EQ(KavGmIDFAController::AuthorizationStatus(), IDFAAuthorizationStatus::NotDetermined);
    EXPECT_EQ(KavroGM::KavGmTrackingPrompt::ShownCount(), 0);
    EXPECT_FALSE(overlay->IsGlowing());
    EXPECT_FALSE(log.Contains("ATTCustomOverlay event Reported!")) << "the report waits for the service client";
    // Reporting has two steps. This call writes the log line, but the Facebook event remains
    // queued, because the wrapper is still not active.
    ServiceInitialized();
    EXPECT_TRUE(log.Contains("Result: Later\nAtStart: True\nIsInitial: True\nShowCount: 1"));
    EXPECT_TRUE(Reports().empty()) << "queued: the wrapper activates only once the consent is decided";
}

// Checks that waiting requests merge into one open, that they do not push the current overlay
// aside, and that the wait is used up after the first show.
TEST_F(CommonOverlaysTest, ARequestWhileAnotherOverlayIsOpenWaitsForItsCloseOnce) {
    Start("{}"); // no overlay at start
    StepFrames(10);
    ASSERT_NE(Nav::Overlay()->Open(CommonContentTypes::LoadingOverlay), nullptr);
    StepFrames(30);
    // The two requests differ in their second flag, true and then false. Both flags read false
    // once the overlay opens, which is the pair of the later request.
    KavGmIDFAController::IDFACustomUiAuthorizationInitiated.Raise(false, true);
    KavGmIDFAController::IDFACustomUiAuthorizationInitiated.Raise(false, false);
    StepFrames(5);
    EXPECT_TRUE(Nav::Overlay()->CompareActiveContentType(CommonContentTypes::LoadingOverlay));
    // Closing the loading overlay is what lets the waiting consent overlay open.
    Nav::Overlay()->Close();
    StepFrames(30);
    ASSERT_TRUE(ConsentOpen());
    EXPECT_FALSE(overlay->OpenedAtStart());
    EXPECT_FALSE(overlay->IsInitial()) << "the flags of the last request";
    overlay->LaterClicked();
    StepFrames(30);
    EXPECT_EQ(Nav::Overlay()->ActiveView(), nullptr) << "its own close opens nothing again";
    // With no overlay open, nothing is left to wait for, so a request that stays without effect
    // was refused for having had its turn in this run. The show count remains 1.
    KavGmIDFAController::IDFACustomUiAuthorizationInitiated.Raise(true, true);
    StepFrames(30);
    EXPECT_EQ(Nav::Overlay()->ActiveView(), nullptr) << "later requests of this run are ignored";
    EXPECT_EQ(overlay->TotalShowCount(), 1);
}

// Opening straight through the navigation passes no parameters. The overlay logs an error, still
// opens, and treats both flags as false.
TEST_F(CommonOverlaysTest, AnOpenWithoutItsParametersCountsAsNotAtStartAndNotInitial) {
    Start("{}");
    StepFrames(10);
    ASSERT_NE(Nav::Overlay()->Open(CommonContentTypes::IDFAAuthorizationOverlay), nullptr);
    StepFrames(30);
    EXPECT_TRUE(log.Contains(Platform::LogChannel::Error, "[IDFAAuthorizationOverlay] : Opened without IDFAAuthorizationOverlayParams"));
    overlay->CloseOverlay(); // closed without a decision: still counted
    StepFrames(30);
    // The second open raises the count to 2 even though the first ended without Allow or Later:
    // showing is counted, not deciding.
    ASSERT_NE(Nav::Overlay()->Open(CommonContentTypes::IDFAAuthorizationOverlay), nullptr);
    StepFrames(30);
    EXPECT_EQ(overlay->TotalShowCount(), 2);
    overlay->AllowClicked();
    ServiceInitialized();
    // The fallback flags and the second show reach the report as well.
    EXPECT_TRUE(log.Contains("Result: Allow\nAtStart: False\nIsInitial: False\nShowCount: 2"));
}

// Does its own start-up because Start would simulate an iPhone.
TEST_F(CommonOverlaysTest, OffIosTheConsentOverlayNeverOpens) {
    // The settings ask for the overlay, so the platform alone keeps it shut.
    Platform::Preferences::SetString("settings", R"({"idfaAuthorizationWithCustomUi":true})");
    KavroFacebook::KavFacebookController::Initialize();
    CommonUiController::Initialize();
    ASSERT_TRUE(Platform::Resources::LoadSceneFile("Scenes/Main"));
    StepFrames(60);
    EXPECT_EQ(Nav::Overlay()->ActiveView(), nullptr);
    EXPECT_EQ(Platform::Preferences::GetInt("attOverlayTotalShowCountKey"), 0);
    // With no consent to wait for, the wrapper activates by itself, unlike on the iPhone, where it
    // waits for the decision.
    EXPECT_TRUE(KavroFacebook::KavFacebookController::IsActivated());
}

TEST_F(CommonOverlaysTest, TheNoInternetOverlayClosesWhenTheConnectionReturnsOnly) {
    Start("{}");
    StepFrames(10);
    ASSERT_NE(Nav::Overlay()->Open(CommonContentTypes::NoInternetOverlay), nullptr);
    StepFrames(30);
    // Raising the event directly stands for a change of connection, so the test needs no network.
    // A report of false must leave the overlay open: the handler has to look at the value and not
    // just at the fact that something was reported.
    KavroUtils::InternetConnectionController::StatusChanged().Raise(false);
    StepFrames(30);
    EXPECT_TRUE(Nav::Overlay()->CompareActiveContentType(CommonContentTypes::NoInternetOverlay));
    KavroUtils::InternetConnectionController::StatusChanged().Raise(true);
    StepFrames(30);
    EXPECT_EQ(Nav::Overlay()->ActiveView(), nullptr);
}

TEST_F(CommonOverlaysTest, UpdateRequiredStacksOnePopupWhoseButtonOpensTheStorePage) {
    // Installed before the popup can be tapped, so the store address lands in urls.
    CaptureUrls();
    Start("{}");
    StepFrames(10);
    // The second request arrives while the first is still queued. It is dropped by content type,
    // which leaves a single popup.
    KavroGM::KavGmControllerBase::UpdateRequired.Raise();
    KavroGM::KavGmControllerBase::UpdateRequired.Raise();
    EXPECT_TRUE(log.Contains("Same content with type UpdateRequiredPopup exists in queue. Discarding..."));
    StepFrames(60);
    auto* popup = Nav::Popup()->ActivePopupView();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->ContentType, CommonContentTypes::UpdateRequiredPopup);
    // The navigation hands out the popup as its base type; the cast gives access to the button and
    // also proves which class was opened.
    auto* update = dynamic_cast<Game::Scripts::Views::Popups::UpdateRequiredPopup*>(popup);
    ASSERT_NE(update, nullptr);
    Click(update->_okButton);
    ASSERT_EQ(urls.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. It leaves the
    // number after the prefix open.
    EXPECT_EQ(urls[0].rfind("https://apps.apple.com/app/id", 0), 0u) << urls[0];
    StepFrames(30);
    // The same object is still active after the tap: an update that is required cannot be
    // dismissed by visiting the store.
    EXPECT_EQ(Nav::Popup()->ActivePopupView(), popup) << "the popup stays";
}
