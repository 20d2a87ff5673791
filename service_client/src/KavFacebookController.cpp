#include "service_client/KavFacebookController.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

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
    std::vector<AppEvent> queued; // reported before the activation, oldest first; also stored
};

Statics& Shared() { return Platform::Service<Statics>(); }

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// The stored form of the queue: a JSON array of the SDK's event lines.
std::string QueueText(const std::vector<AppEvent>& events) {
    nlohmann::json list = nlohmann::json::array();
    for (const AppEvent& event : events) list.push_back(nlohmann::json::parse(FacebookSdk::ToJsonLine(event)));
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// False when the text is not such an array of readable events.
bool ParseQueue(const std::string& text, std::vector<AppEvent>& events) {
    const auto list = nlohmann::json::parse(text, nullptr, false);
    if (!list.is_array()) return false;
    for (const auto& item : list) {
        if (!item.is_object() || !item.contains("event") || !item["event"].is_string()) return false;
        AppEvent event{item["event"].get<std::string>(), std::nullopt, nullptr};
        if (item.contains("valueToSum")) {
            const auto& value = item["valueToSum"];
            if (!value.is_number() || !std::isfinite(value.get<double>()) ||
                std::fabs(value.get<double>()) > std::numeric_limits<float>::max())
                return false;
            event.valueToSum = value.get<float>();
        }
        if (item.contains("parameters")) {
            if (!item["parameters"].is_object()) return false;
            event.parameters = item["parameters"];
        }
        events.push_back(std::move(event));
    }
    return true;
}

void StoreQueue() {
    const auto& queued = Shared().queued;
    if (queued.empty()) {
        if (Platform::Preferences::HasKey(KavFacebookController::QueuedEventsKey))
            Platform::Preferences::DeleteKey(KavFacebookController::QueuedEventsKey);
        return;
    }
    Platform::Preferences::SetString(KavFacebookController::QueuedEventsKey, QueueText(queued));
}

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
    LoadQueue();
    s.firstLaunch = !Platform::Preferences::HasKey(FirstTimeKey);
    if (s.firstLaunch) {
        // The mark and the queued event are stored together: a launch that ends before the
        // activation leaves the event to the next one, which is no first launch.
        Platform::Preferences::Transaction firstOpen;
        Platform::Preferences::SetInt(FirstTimeKey, 0);
        Report(FirstOpenEvent);
    }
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
    Statics& s = Shared();
    if (s.activated) return; // one activation per process
    FacebookSdk::ActivateApp();
    Log().Info("Facebook activated");
    s.activated = true;
    // What waited goes out in the order it was reported, then leaves the store (a kill between
    // the two sends it again at the next launch: at least once, never lost).
    const std::vector<AppEvent> queued = std::move(s.queued);
    s.queued.clear();
    for (const AppEvent& event : queued) LogEvent(event.name, event.valueToSum, event.parameters);
    StoreQueue();
    Activated.Raise();
}

void KavFacebookController::Report(const std::string& eventName, std::optional<float> valueToSum, const nlohmann::json& parameters) {
    if (Shared().activated) {
        LogEvent(eventName, valueToSum, parameters);
        return;
    }
    // Kept in the preferences store until it is delivered: the launch may end first.
    Shared().queued.push_back({eventName, valueToSum, parameters.is_object() ? parameters : nlohmann::json()});
    StoreQueue();
}

void KavFacebookController::LoadQueue() {
    if (!Platform::Preferences::HasKey(QueuedEventsKey)) return;
    const std::string text = Platform::Preferences::GetString(QueuedEventsKey);
    std::vector<AppEvent> stored;
    if (!ParseQueue(text, stored)) {
        // Kept aside, neither lost nor read again at every launch.
        Log().Error("The stored app events cannot be read; they are kept under " + std::string(UnreadableQueuedEventsKey),
                    "Initialize");
        Platform::Preferences::Transaction moveAside;
        Platform::Preferences::SetString(UnreadableQueuedEventsKey, text);
        Platform::Preferences::DeleteKey(QueuedEventsKey);
        return;
    }
    auto& queued = Shared().queued;
    queued.insert(queued.begin(), stored.begin(), stored.end());
}

size_t KavFacebookController::QueuedEventCount() { return Shared().queued.size(); }

void KavFacebookController::ReportFirstLevelCompleted() { Report(FirstLevelCompletedEvent); }

void KavFacebookController::LogEvent(const std::string& eventName, std::optional<float> valueToSum, const nlohmann::json& parameters) {
    Log().Debug(eventName + " logged", "Report");
    FacebookSdk::LogAppEvent(eventName, valueToSum, parameters);
}

} // namespace KavroFacebook
