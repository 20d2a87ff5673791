/*
 * Decides when an iOS player is asked for tracking authorization and carries the answer back.
 * TryToInitiateAuthorization stores the caller's callback, counts the try and goes on to either a
 * custom UI event or RequestAuthorization, which opens the system prompt. The answer returns
 * through OnSystemAnswer, which updates the cached status, raises the change event and runs the
 * callback. Run state sits in one shared service, while the request flag, the try count and the
 * initial flag are kept in preferences and so outlast the run.
 */
#include "service_client/KavGmIDFAController.h"

#include <algorithm>

#include "foundation/CoroutineController.h"
#include "platform/core/Engine.h"
#include "platform/os/Device.h"
#include "platform/os/Preferences.h"
#include "service_client/RemoteSettings/RemoteVariable.h"

namespace KavroGM {

namespace {

struct Statics {
    std::optional<IDFAAuthorizationStatus> status; // read from the OS on first use
    // There is one slot, so a new try replaces a callback that is still waiting.
    std::function<void()> callback;
    std::unique_ptr<RemoteSettings::RemoteInt> interval;
    std::unique_ptr<RemoteSettings::RemoteInt> initialThreshold;
    std::unique_ptr<RemoteSettings::RemoteBool> enabled;
    std::unique_ptr<RemoteSettings::RemoteBool> withCustomUi;
    int promptsShown = 0;
    bool promptOpen = false;
};

Statics& Shared() { return Platform::Service<Statics>(); }

bool IsIos() { return Platform::Device::CurrentPlatform() == Platform::RuntimePlatform::IPhonePlayer; }

// NotNecessary and NotDetermined both count as undecided.
bool IsDecided(IDFAAuthorizationStatus status) {
    return status == IDFAAuthorizationStatus::Restricted || status == IDFAAuthorizationStatus::Denied ||
           status == IDFAAuthorizationStatus::Authorized;
}

} // namespace

const char* ToString(IDFAAuthorizationStatus status) {
    switch (status) {
    case IDFAAuthorizationStatus::NotNecessary: return "NotNecessary";
    case IDFAAuthorizationStatus::NotDetermined: return "NotDetermined";
    case IDFAAuthorizationStatus::Restricted: return "Restricted";
    case IDFAAuthorizationStatus::Denied: return "Denied";
    case IDFAAuthorizationStatus::Authorized: return "Authorized";
    }
    return "NotDetermined";
}

// ---- the system prompt ----

// The hub's statuses and the OS's answers are the same numbers.
static_assert(static_cast<int32_t>(IDFAAuthorizationStatus::NotDetermined) == static_cast<int32_t>(Platform::TrackingAuthorization::NotDetermined));
static_assert(static_cast<int32_t>(IDFAAuthorizationStatus::Restricted) == static_cast<int32_t>(Platform::TrackingAuthorization::Restricted));
static_assert(static_cast<int32_t>(IDFAAuthorizationStatus::Denied) == static_cast<int32_t>(Platform::TrackingAuthorization::Denied));
static_assert(static_cast<int32_t>(IDFAAuthorizationStatus::Authorized) == static_cast<int32_t>(Platform::TrackingAuthorization::Authorized));

IDFAAuthorizationStatus KavGmTrackingPrompt::SystemStatus() {
    // The OS keeps the answer (the device layer holds it, and answers the advertising id by it).
    const auto stored = static_cast<IDFAAuthorizationStatus>(Platform::Device::TrackingAuthorizationStatus());
    // A stored number outside the three decided values is reported as NotDetermined, so callers
    // never see an unknown status.
    return IsDecided(stored) ? stored : IDFAAuthorizationStatus::NotDetermined;
}

// The simulated phone answers the prompt (the run's context sets it, or a test).
void KavGmTrackingPrompt::ScriptAnswer(std::optional<IDFAAuthorizationStatus> answer) {
    // An undecided answer is treated as no answer. Only values whose numbers are asserted equal
    // above reach the cast.
    if (answer && !IsDecided(*answer)) answer.reset();
    Platform::Device::SimulateTrackingPromptAnswer(
        answer ? std::optional(static_cast<Platform::TrackingAuthorization>(*answer)) : std::nullopt);
}

std::optional<IDFAAuthorizationStatus> KavGmTrackingPrompt::ScriptedAnswer() {
    const auto answer = Platform::Device::SimulatedTrackingPromptAnswer();
    return answer ? std::optional(static_cast<IDFAAuthorizationStatus>(*answer)) : std::nullopt;
}

int KavGmTrackingPrompt::ShownCount() { return Shared().promptsShown; }

// A decided status opens no prompt and is not counted in promptsShown, yet its answer still
// arrives through the deferred callback. While a prompt is open, a further call returns without
// keeping its onAnswer.
void KavGmTrackingPrompt::Request(std::function<void(IDFAAuthorizationStatus)> onAnswer) {
    const IDFAAuthorizationStatus current = SystemStatus();
    if (!IsDecided(current)) {
        Statics& s = Shared();
        if (s.promptOpen) return; // one system prompt at a time; the open one answers
        s.promptOpen = true;
        ++s.promptsShown;
    }
    // A frame later, as the OS answers after the prompt (or at once when it knows the answer).
    KavroCoroutine::CoroutineController::DoAfterCondition([] { return true; }, [onAnswer = std::move(onAnswer)] {
        Statics& s = Shared();
        // The status is read again because it may have been decided between the request and this
        // callback.
        IDFAAuthorizationStatus answer = SystemStatus();
        if (!IsDecided(answer)) {
            const std::optional<IDFAAuthorizationStatus> scripted = ScriptedAnswer();
            if (!scripted) return; // nobody answers: the prompt stays open
            answer = *scripted;
            // The answer is stored in the device layer before onAnswer runs, so SystemStatus
            // already returns it inside the handler.
            Platform::Device::SetTrackingAuthorizationStatus(static_cast<Platform::TrackingAuthorization>(answer));
        }
        // Cleared before the handler is called, so the handler does not find the prompt marked as
        // open.
        s.promptOpen = false;
        if (onAnswer) onAnswer(answer);
    });
}

// ---- the hub ----

KavroLog::KavLog& KavGmIDFAController::Log() {
    static KavroLog::KavLog log("KavGmIDFAController", KavroLog::DebugLevels::Debug);
    return log;
}

// The status is read once and then cached; after that only OnSystemAnswer changes it. Platforms
// other than iOS get NotNecessary, which makes TryToInitiateAuthorization stop without asking.
IDFAAuthorizationStatus KavGmIDFAController::AuthorizationStatus() {
    Statics& s = Shared();
    if (!s.status) s.status = IsIos() ? KavGmTrackingPrompt::SystemStatus() : IDFAAuthorizationStatus::NotNecessary;
    return *s.status;
}

void KavGmIDFAController::Initialize() {
    Statics& s = Shared();
    // The enabled setting doubles as the mark that all four settings exist, so repeated calls cost
    // nothing and keep the same objects.
    if (s.enabled) return;
    s.interval = std::make_unique<RemoteSettings::RemoteInt>("idfaAuthorizationInterval", 3);
    s.initialThreshold = std::make_unique<RemoteSettings::RemoteInt>("idfaAuthorizationInitialThreshold", 1);
    s.enabled = std::make_unique<RemoteSettings::RemoteBool>("idfaAuthorizationEnabled", true);
    s.withCustomUi = std::make_unique<RemoteSettings::RemoteBool>("idfaAuthorizationWithCustomUi", false);
}

bool KavGmIDFAController::IsAuthorizationNeeded() {
    if (!IsIos()) {
        Log().Debug("Request Authorization is ONLY avaliable in iOS");
        return false;
    }
    return true;
}

// With a threshold of 1 and an interval of 3, tries 1, 4 and 7 ask: (4 - 1) % 3 is 0, while try 3
// leaves 2. Tries below the threshold do not ask, and overrideInterval skips both rules.
bool KavGmIDFAController::ShouldAsk(int32_t tryCount, bool overrideInterval, int32_t initialThreshold, int32_t interval) {
    if (overrideInterval) return true;
    if (tryCount < initialThreshold) return false;
    // An interval of 0 or less is raised to 1, which avoids a division by zero and asks on each
    // try from the threshold on.
    return (tryCount - initialThreshold) % std::max(interval, 1) == 0;
}

void KavGmIDFAController::TryToInitiateAuthorization(bool overrideInterval, bool atStart, std::function<void()> callback) {
    // Stored before any check, because each early exit below runs it through ExecuteCallback. When
    // the player is asked, it waits for the system's answer instead.
    Shared().callback = std::move(callback);
    if (!IsAuthorizationNeeded()) {
        ExecuteCallback();
        return;
    }
    Initialize();
    Statics& s = Shared();
    if (!s.enabled->Value || IDFAAuthorizationRequested() || AuthorizationStatus() != IDFAAuthorizationStatus::NotDetermined) {
        Log().Debug(std::string("No authorization to ask for. Status: ") + ToString(AuthorizationStatus()));
        ExecuteCallback();
        return;
    }
    // The try is counted and stored before ShouldAsk decides, so tries that it turns down still
    // move the interval forward. Calls that stopped at the checks above are not counted.
    const int32_t tryCount = IDFAAuthorizationTotalTryCount() + 1;
    SetIDFAAuthorizationTotalTryCount(tryCount);
    if (!ShouldAsk(tryCount, overrideInterval, s.initialThreshold->Value, s.interval->Value)) {
        Log().Debug("Authorization is not asked at try " + std::to_string(tryCount));
        ExecuteCallback();
        return;
    }
    // The flag has to be read before the next line sets it, otherwise no request would ever count
    // as the initial one.
    const bool isInitial = !IDFAAuthorizationInGameInitialShown();
    SetIDFAAuthorizationInGameInitialShown(true);
    TriggerRequestAuthorization(atStart, isInitial);
}

void KavGmIDFAController::TriggerRequestAuthorization(bool atStart, bool isInitial) {
    Initialize();
    if (!Shared().withCustomUi->Value) {
        RequestAuthorization(false, false);
        return;
    }
    // With the custom UI this only announces the request. The system is not asked until
    // RequestAuthorization is called.
    IDFACustomUiAuthorizationInitiated.Raise(atStart, isInitial);
}

void KavGmIDFAController::RequestAuthorization(bool atStart, bool isInitial) {
    Initialize();
    if (!Shared().enabled->Value || IDFAAuthorizationRequested()) return;
    // The flag goes into preferences before the prompt opens, so a second call, even in a later
    // run, stops at the check above.
    SetIDFAAuthorizationRequested(true);
    if (!IsAuthorizationNeeded()) return;
    Log().Debug("Requesting the system's tracking authorization");
    IDFANativeUiAuthorizationInitiated.Raise(atStart, isInitial, IDFAAuthorizationTotalTryCount());
    KavGmTrackingPrompt::Request(&KavGmIDFAController::OnSystemAnswer);
}

void KavGmIDFAController::OnSystemAnswer(IDFAAuthorizationStatus status) {
    // The cache is updated before the event, so handlers that read AuthorizationStatus see the new
    // answer. The callback runs after them.
    Shared().status = status;
    Log().Debug(std::string("Authorization status: ") + ToString(status));
    AuthorizationStatusChanged.Raise(status);
    ExecuteCallback();
}

void KavGmIDFAController::ExecuteCallback() {
    // The slot is emptied before the call, so a callback that starts another try can store its own
    // callback without losing it here. The explicit null is needed because a moved-from
    // std::function has no specified content.
    std::function<void()> callback = std::move(Shared().callback);
    Shared().callback = nullptr;
    if (callback) callback();
}

// A missing entry reads as 0, and only an exact 1 counts as requested.
bool KavGmIDFAController::IDFAAuthorizationRequested() { return Platform::Preferences::GetInt(IdfaAuthorizationRequestedKey, 0) == 1; }
void KavGmIDFAController::SetIDFAAuthorizationRequested(bool value) {
    Platform::Preferences::SetInt(IdfaAuthorizationRequestedKey, value ? 1 : 0);
}
bool KavGmIDFAController::IDFAAuthorizationInGameInitialShown() {
    return Platform::Preferences::GetInt(IdfaAuthorizationInGameInitialShownKey, 0) == 1;
}
void KavGmIDFAController::SetIDFAAuthorizationInGameInitialShown(bool value) {
    Platform::Preferences::SetInt(IdfaAuthorizationInGameInitialShownKey, value ? 1 : 0);
}
int32_t KavGmIDFAController::IDFAAuthorizationTotalTryCount() {
    return Platform::Preferences::GetInt(IdfaAuthorizationTotalTryCountKey, 0);
}
void KavGmIDFAController::SetIDFAAuthorizationTotalTryCount(int32_t value) {
    Platform::Preferences::SetInt(IdfaAuthorizationTotalTryCountKey, value);
}

} // namespace KavroGM
