#pragma once
// The advertising-tracking consent hub. Only iOS asks for consent; everywhere else the status
// stays NotNecessary and every attempt ends at once.
//
// On iOS an attempt (TryToInitiateAuthorization) asks only while the remote switch
// "idfaAuthorizationEnabled" is on, the consent is undecided and this installation has not shown
// the system prompt yet ("idfaAuthorizationRequested"). Each such attempt counts one try
// ("idfaAuthorizationTotalTryCount"); it asks when
//   - overrideInterval is set (the attempt at application start), or
//   - the try count has reached "idfaAuthorizationInitialThreshold" and every
//     "idfaAuthorizationInterval" tries after that (an interval below 1 counts as 1).
// The first ask of the installation is the initial one ("idfaAuthorizationInGameInitialShown"
// records that it was made). With "idfaAuthorizationWithCustomUi" the explanation overlay opens
// first (IDFACustomUiAuthorizationInitiated), otherwise the system prompt comes at once. The
// system prompt (KavGmTrackingPrompt) answers on a later frame; its answer sets the status,
// raises AuthorizationStatusChanged and ends the attempt (the stored callback runs).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/KavLog.h"
#include "platform/core/StaticEvent.h"
#include "platform/os/Device.h"

namespace KavroGM {

namespace RemoteSettings {
class RemoteBool;
class RemoteInt;
} // namespace RemoteSettings

enum class IDFAAuthorizationStatus : int32_t {
    NotNecessary = -1,
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};

const char* ToString(IDFAAuthorizationStatus status);

// The operating system's tracking prompt as this build has it: the answer is scripted (a
// headless run's --tracking-answer) and kept per installation in the preferences store, as the
// OS keeps it per app. Without a scripted answer the prompt stays open (undecided).
class KavGmTrackingPrompt {
public:
    KavGmTrackingPrompt() = delete;

    static constexpr const char* StatusKey = Platform::Device::TrackingStatusKey;

    // The OS's status for this app: NotDetermined until the prompt was answered.
    static IDFAAuthorizationStatus SystemStatus();
    // Authorized or Denied (or Restricted); nullopt: nobody answers.
    static void ScriptAnswer(std::optional<IDFAAuthorizationStatus> answer);
    static std::optional<IDFAAuthorizationStatus> ScriptedAnswer();
    // Shows the prompt; an app that has its answer already gets it back without a prompt. The
    // answer always comes on a later frame. How many prompts were shown in this run.
    static void Request(std::function<void(IDFAAuthorizationStatus)> onAnswer);
    static int ShownCount();
};

class KavGmIDFAController {
public:
    KavGmIDFAController() = delete;

    static constexpr const char* IdfaAuthorizationRequestedKey = "idfaAuthorizationRequested";
    static constexpr const char* IdfaAuthorizationTotalTryCountKey = "idfaAuthorizationTotalTryCount";
    static constexpr const char* IdfaAuthorizationInGameInitialShownKey = "idfaAuthorizationInGameInitialShown";

    static inline Platform::StaticEvent<IDFAAuthorizationStatus> AuthorizationStatusChanged;
    static inline Platform::StaticEvent<bool, bool> IDFACustomUiAuthorizationInitiated;
    // (atStart, isInitial, try count) when the system prompt is started.
    static inline Platform::StaticEvent<bool, bool, int32_t> IDFANativeUiAuthorizationInitiated;

    static IDFAAuthorizationStatus AuthorizationStatus();

    static void TryToInitiateAuthorization(bool overrideInterval, bool atStart, std::function<void()> callback);
    static void RequestAuthorization(bool atStart, bool isInitial);
    static bool IsAuthorizationNeeded();
    static void ExecuteCallback();

    static bool IDFAAuthorizationRequested();
    static void SetIDFAAuthorizationRequested(bool value);
    static bool IDFAAuthorizationInGameInitialShown();
    static void SetIDFAAuthorizationInGameInitialShown(bool value);
    static int32_t IDFAAuthorizationTotalTryCount();
    static void SetIDFAAuthorizationTotalTryCount(int32_t value);

    // Whether an attempt with this try count asks (see above).
    static bool ShouldAsk(int32_t tryCount, bool overrideInterval, int32_t initialThreshold, int32_t interval);

    static KavroLog::KavLog& Log();

private:
    static void Initialize();
    static void TriggerRequestAuthorization(bool atStart, bool isInitial);
    static void OnSystemAnswer(IDFAAuthorizationStatus status);
};

} // namespace KavroGM
