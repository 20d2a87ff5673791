#pragma once
// The service client's part of a run: its command-line options, the deployment settings
// (--config FILE and the ROOFSHOT_* environment), the phone-only simulations, and its object in
// the run report.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/os/RunContext.h"
#include "service_client/KavGmControllerBase.h"

namespace CLI {
class App;
}

namespace Roofshot::App {

struct ServiceOptions {
    std::filesystem::path configFile; // --config; empty: none
    std::string network;              // --network: "", "online" or "offline"
    std::string simulatePlatform;     // --simulate-platform: "", "ios" or "android"
    std::string advertisingId;        // --advertising-id; empty: the platform's (zero) id
    std::string trackingAnswer;       // --tracking-answer: "", "allow" or "deny" (the simulated iOS prompt)
};

void AddServiceOptions(CLI::App& app, ServiceOptions& options);

// The network and the phone the options simulate (its platform, advertising id and tracking
// prompt's answer), for the run's context (the data folder is the caller's).
Platform::RunContext SimulatedRunContext(const ServiceOptions& options);

// The config file with the environment over it. Nothing, with the reason in `error`, for a file
// that cannot be read, a value of the wrong kind or a tracker URL that cannot be used (the message
// names where it came from); the secret key is never part of a message. `warning` says when the
// tracker URL's path does not end in /tracker.
std::optional<KavroGM::KavGmDeploymentSettings> LoadServiceSettings(const ServiceOptions& options, std::string& error,
                                                                    std::string& warning);

// Why the tracker URL cannot be used, or nothing when it can: http or https, a host, a port from 1
// to 65535 when one is given, no user name, query or fragment, and nothing but printable ASCII
// without blanks.
std::optional<std::string> TrackerUrlProblem(const std::string& url);
// Whether its path ends in "/tracker" (a '/' after it is fine).
bool HasTrackerPath(const std::string& url);

// What live quality tuning put in force: the setting, the share of the screen it draws at, the
// frame rate to keep (-1: the platform's own pace) and vertical sync.
struct AppliedQuality {
    int qualitySetting = 0;
    float renderScale = 1;
    int targetFrameRate = -1;
    bool vsync = true;
};

// Nothing until a quality setting has been applied this run.
std::optional<AppliedQuality> CurrentQuality();

// Puts the deployment settings in place for one run (after the engine exists, before the scene
// loads) and runs the load-time start-up of the social wrapper and the common screens. The
// simulated network and phone are the run's context (Boot's).
class ServiceRun {
public:
    explicit ServiceRun(const KavroGM::KavGmDeploymentSettings& settings);
    ~ServiceRun();
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    // The report's "service" object; read it before the engine goes.
    nlohmann::json Report() const;

    // At the run's end, when no frame follows: takes in the reply of the progress upload in
    // flight and sends what is finished and not delivered yet, without the retry's wait. True
    // while an upload is in flight: wait on the network and call it again.
    bool SendPendingProgress();

private:
    bool _trackerConfigured = false;
};

} // namespace Roofshot::App
