#pragma once
// Starts the social SDK when the application loads, sets its advertiser-tracking switch from the
// tracking consent, activates the app with it and sends named app events through it. Reports
// made before the activation wait and go out in order once it happens; they are kept in the
// preferences store until then, so a launch that ends first (a kill, a consent never answered)
// leaves them to the next launch, whose own reports queue behind them.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/KavLog.h"
#include "platform/core/StaticEvent.h"
#include "service_client/KavGmIDFAController.h"

namespace KavroFacebook {

class KavFacebookController {
public:
    KavFacebookController() = delete;

    static constexpr const char* FirstTimeKey = "gmFbIsFirstTime";
    static constexpr const char* FirstOpenEvent = "FB_FirstOpen";
    static constexpr const char* FirstLevelCompletedEvent = "FB_FirstLevelCompleted";
    // The reports that wait for the activation: a JSON array of the SDK's event lines.
    static constexpr const char* QueuedEventsKey = "gmFbQueuedEvents";
    // Where a stored queue that cannot be read is moved.
    static constexpr const char* UnreadableQueuedEventsKey = "gmFbQueuedEventsUnreadable";

    static inline Platform::StaticEvent<> Activated;

    // The load-time start-up; the program runs it once before the first scene loads. A second
    // call while the engine lives does nothing.
    static void Initialize();
    // parameters: an object of string keys (anything else counts as none).
    static void Report(const std::string& eventName, std::optional<float> valueToSum = std::nullopt,
                       const nlohmann::json& parameters = nullptr);
    static void ReportFirstLevelCompleted();

    static bool IsActivated();
    static bool IsFirstLaunch();
    // Reports waiting for the activation (with those an earlier launch left).
    static size_t QueuedEventCount();

private:
    static void OnInitComplete();
    static void OnHideUnity(bool isGameShown);
    static void Initialized();
    static void OnAuthorizationStatusChanged(KavroGM::IDFAAuthorizationStatus status);
    static void Activate();
    static void LoadQueue();
    static void LogEvent(const std::string& eventName, std::optional<float> valueToSum, const nlohmann::json& parameters);
    static KavroLog::KavLog& Log();
};

} // namespace KavroFacebook
