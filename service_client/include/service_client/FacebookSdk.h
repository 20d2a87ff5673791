#pragma once
// The social SDK as this build has it: a recorder with the SDK's operations. Initialise completes
// on a later frame; every app event is kept in memory and appended as one JSON line to
// "events.jsonl" in the data directory (only when one is set, so tests write no files unless they
// ask). The state is the running engine's and goes with it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace KavroFacebook {

struct AppEvent {
    std::string name;
    std::optional<float> valueToSum;
    nlohmann::json parameters; // an object, or null for none
};

class FacebookSdk {
public:
    FacebookSdk() = delete;

    static constexpr const char* EventLogFileName = "events.jsonl";

    static bool IsInitialized();
    // onInitComplete runs on the next frame; onHideUnity is kept for the host (never called here).
    static void Init(std::function<void()> onInitComplete, std::function<void(bool isGameShown)> onHideUnity);
    static void ActivateApp();
    static void SetAdvertiserTrackingEnabled(bool enabled);
    static void LogAppEvent(const std::string& name, std::optional<float> valueToSum, const nlohmann::json& parameters);

    // What happened, for tests and the run report.
    static bool IsActivated();
    static std::optional<bool> AdvertiserTrackingEnabled();
    static const std::vector<AppEvent>& Events();
    // Makes the next Init fail (the SDK reports not initialised).
    static void FailInitialization(bool fail);
    // The JSON line written for an event.
    static std::string ToJsonLine(const AppEvent& event);
};

} // namespace KavroFacebook
