/*
 * Brings the Facebook SDK up once per process and holds events back until it is activated. Control
 * runs from Initialize through FacebookSdk::Init and OnInitComplete to Initialized, which settles
 * the tracking permission, possibly waiting for the user's answer, and then calls Activate. Report
 * logs directly once activated; before that it parks the event in a subscription to Activated,
 * which Activate raises.
 */
#include "service_client/KavFacebookController.h"

#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/os/Preferences.h"
#include "service_client/FacebookSdk.h"

namespace KavroFacebook {

using KavroGM::IDFAAuthorizationStatus;
using KavroGM::KavGmIDFAController;

namespace {

struct Statics {
    bool started = false;
    bool activated = false;
    bool firstLaunch = false;
};

Statics& Shared() {
    static Statics* statics = [] {
        auto* s = new Statics();
        Platform::Engine::OnReset([s] { *s = Statics(); });
        return s;
    }();
    return *statics;
}

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

} // namespace

KavroLog::KavLog& KavFacebookController::Log() {
    static KavroLog::KavLog log("KavFacebookController", KavroLog::DebugLevels::Debug);
    return log;
}

bool KavFacebookController::IsActivated() { return Shared().activated; }
bool KavFacebookController::IsFirstLaunch() { return Shared().firstLaunch; }

void KavFacebookController::Initialize() {
    Statics& s = Shared();
    if (s.started) return;
    s.started = true;
    // Only the key's presence matters, not the 0 stored under it. The key is written before the
    // event is reported, so a later launch does not report a first open again.
    s.firstLaunch = !Platform::Preferences::HasKey(FirstTimeKey);
    if (s.firstLaunch) {
        Platform::Preferences::SetInt(FirstTimeKey, 0);
        Report(FirstOpenEvent);
    }
    // With the SDK already up there is no completion callback to wait for, so the permission step
    // runs directly.
    if (FacebookSdk::IsInitialized()) {
        Initialized();
        Log().Debug("Facebook SDK is already INITIALIZED!", "Initialize");
        return;
    }
    FacebookSdk::Init(&KavFacebookController::OnInitComplete, &KavFacebookController::OnHideUnity);
    Log().Debug("Initializing Facebook SDK", "Initialize");
}

void KavFacebookController::OnInitComplete() {
    const bool initialized = FacebookSdk::IsInitialized();
    Log().Debug(std::string("Facebook initialize result: ") + TrueFalse(initialized));
    if (initialized)
        Initialized();
    else
        Log().Error("Failed to Initialize the Facebook SDK");
}

// Hiding freezes scaled time at 0; showing sets exactly 1, not a remembered earlier scale.
void KavFacebookController::OnHideUnity(bool isGameShown) { Platform::Time::SetTimeScale(isGameShown ? 1.0f : 0.0f); }

void KavFacebookController::Initialized() {
    if (KavGmIDFAController::IsAuthorizationNeeded()) {
        const IDFAAuthorizationStatus status = KavGmIDFAController::AuthorizationStatus();
        if (status == IDFAAuthorizationStatus::NotDetermined) {
            Log().Debug("Wait for authorization!");
            KavGmIDFAController::AuthorizationStatusChanged.Subscribe(&KavFacebookController::OnAuthorizationStatusChanged);
            // Activation is left to OnAuthorizationStatusChanged, so reported events stay parked
            // until the status changes.
            return;
        }
        // Any settled answer other than Authorized turns tracking off, but activation still
        // follows.
        const bool tracking = status == IDFAAuthorizationStatus::Authorized;
        Log().Debug(std::string("AdvertiserTrackingEnabled: ") + TrueFalse(tracking));
        FacebookSdk::SetAdvertiserTrackingEnabled(tracking);
    } else {
        FacebookSdk::SetAdvertiserTrackingEnabled(true);
    }
    Activate();
}

void KavFacebookController::OnAuthorizationStatusChanged(IDFAAuthorizationStatus status) {
    // Dropped first, so one status change finishes the wait and later ones do not come back here.
    KavGmIDFAController::AuthorizationStatusChanged.Unsubscribe(&KavFacebookController::OnAuthorizationStatusChanged);
    const bool tracking = status == IDFAAuthorizationStatus::Authorized;
    Log().Debug(std::string("FacebookAdvertiserTrackingEnabled: ") + TrueFalse(tracking));
    FacebookSdk::SetAdvertiserTrackingEnabled(tracking);
    Activate();
}

void KavFacebookController::Activate() {
    if (Shared().activated) return; // one activation per process
    FacebookSdk::ActivateApp();
    Log().Info("Facebook activated");
    // Set before the event is raised, so a handler that calls Report logs at once instead of
    // subscribing to an event that is not raised again until a reset.
    Shared().activated = true;
    Activated.Raise();
}

void KavFacebookController::Report(const std::string& eventName, std::optional<float> valueToSum, const nlohmann::json& parameters) {
    if (Shared().activated) {
        LogEvent(eventName, valueToSum, parameters);
        return;
    }
    // The handler needs its own subscription id, which exists only after Subscribe returns. The
    // shared cell is captured first and filled afterwards.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = Activated.Subscribe([id, eventName, valueToSum, parameters] {
        Activated.Unsubscribe(*id);
        LogEvent(eventName, valueToSum, parameters);
    });
}

void KavFacebookController::ReportFirstLevelCompleted() { Report(FirstLevelCompletedEvent); }

void KavFacebookController::LogEvent(const std::string& eventName, std::optional<float> valueToSum, const nlohmann::json& parameters) {
    Log().Debug(eventName + " logged", "Report");
    FacebookSdk::LogAppEvent(eventName, valueToSum, parameters);
}

} // namespace KavroFacebook
