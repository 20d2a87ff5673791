#include "service_client/FacebookSdk.h"

#include <fstream>

#include "foundation/CoroutineController.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/os/Device.h"

namespace KavroFacebook {

namespace {

struct Statics {
    bool initialized = false;
    bool activated = false;
    bool failInitialization = false;
    std::optional<bool> advertiserTracking;
    std::vector<AppEvent> events;
    std::function<void(bool)> onHideUnity;
};

Statics& Shared() { return Platform::Service<Statics>(); }

void Append(const AppEvent& event) {
    const std::filesystem::path dir = Platform::Device::DataDirectory();
    if (dir.empty()) return;
    const std::filesystem::path file = dir / FacebookSdk::EventLogFileName;
    std::ofstream out(file, std::ios::app | std::ios::binary);
    if (out) out << FacebookSdk::ToJsonLine(event) << '\n';
    // Tested after the write, so a file that cannot be opened and a failed write both end here.
    if (!out) Platform::EngineLog::Error("cannot append the app event " + event.name + " to " + file.string());
}

} // namespace

bool FacebookSdk::IsInitialized() { return Shared().initialized; }
bool FacebookSdk::IsActivated() { return Shared().activated; }
std::optional<bool> FacebookSdk::AdvertiserTrackingEnabled() { return Shared().advertiserTracking; }
const std::vector<AppEvent>& FacebookSdk::Events() { return Shared().events; }
void FacebookSdk::FailInitialization(bool fail) { Shared().failInitialization = fail; }

void FacebookSdk::Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideUnity) {
    Shared().onHideUnity = std::move(onHideUnity);
    KavroCoroutine::CoroutineController::DoAfterCondition([] { return true; }, [onInitComplete = std::move(onInitComplete)] {
        // failInitialization is read when this step runs, so a change made after Init but before
        // it still counts.
        Shared().initialized = !Shared().failInitialization;
        if (onInitComplete) onInitComplete();
    });
}

void FacebookSdk::ActivateApp() { Shared().activated = true; }
void FacebookSdk::SetAdvertiserTrackingEnabled(bool enabled) { Shared().advertiserTracking = enabled; }

void FacebookSdk::LogAppEvent(const std::string& name, std::optional<float> valueToSum, const nlohmann::json& parameters) {
    AppEvent event{name, valueToSum, parameters.is_object() ? parameters : nlohmann::json()};
    Append(event);
    Shared().events.push_back(std::move(event));
}

std::string FacebookSdk::ToJsonLine(const AppEvent& event) {
    nlohmann::json line = nlohmann::json::object();
    line["event"] = event.name;
    if (event.valueToSum) line["valueToSum"] = *event.valueToSum;
    if (event.parameters.is_object()) line["parameters"] = event.parameters;
    // Indent -1 keeps the event on one line, and `replace` substitutes invalid UTF-8 where dump
    // would otherwise throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace KavroFacebook
