#pragma once
// The back-end service client: shared state (player id, initialisation status, the tracker's
// initialisation answer, game settings, server clock), the sub-services, and the initialisation
// handshake with the tracker ("/initialize", retried every 10 s of real time until it succeeds).
// All of it is static for its users and belongs to the running engine's run (a new engine is a
// new launch); the scene controller creates it and starts the handshake.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/KavLog.h"
#include "platform/core/Routine.h"
#include "platform/core/StaticEvent.h"
#include "platform/os/Http.h"
#include "service_client/KavGmConfig.h"
#include "service_client/KavGmGameSettings.h"
#include "service_client/KavGmHelper.h"
#include "service_client/KavGmLiveTune.h"

namespace KavroGM {

class KavGmReporting;
class KavGmPlayerProgress;

namespace RemoteSettings {
class KavRemoteSettingsProvider;
class KavGmRemoteSettings;
} // namespace RemoteSettings

enum class InitializationStatus : int32_t {
    Failed = -1,
    NotStarted = 0,
    Initializing = 1,
    RetryingToSolveConnectionProblems = 2,
    WaitingToConnectInternet = 3,
    Initialized = 5,
};

const char* ToString(InitializationStatus status);

// A wait for the client's timed routines: ends once the predicate holds or `seconds` of game
// time have passed, whichever comes first (the time is checked first, once a frame).
Platform::WaitInstruction WaitUntilWithTimeout(std::function<bool()> predicate, float seconds);

class KavGm {
public:
    // Sets up the shared state with the start copy of the game settings and creates the
    // sub-services. The scene controller does this once.
    explicit KavGm(KavGmGameSettings gameSettings);

    static constexpr double ClientApiVersion = 1.1;
    static constexpr const char* ClientApiVersionText = "1.1";
    static constexpr float RetryIntervalInSeconds = 10;
    static constexpr const char* GameSettingsKey = "gameSettings";
    static constexpr const char* ServerTimeKey = "serverTime";
    static constexpr const char* InitializePath = "/initialize";

    // Raised once per successful initialisation, before the status becomes Initialized.
    static inline Platform::StaticEvent<const KavGmParameters&, const KavGmGameSettings&> Initialized;
    static inline Platform::StaticEvent<InitializationStatus> StatusChanged;

    static KavGmLiveTune* LiveTune();
    // Created with the facade; nothing before that.
    static KavGmReporting* Reporting();
    static KavGmPlayerProgress* PlayerProgress();
    // Created on first read.
    static RemoteSettings::KavRemoteSettingsProvider& RemoteSettings();
    static std::shared_ptr<RemoteSettings::KavGmRemoteSettings> RemoteSettingsProvider();

    // 0 until initialised.
    static int64_t PlayerId();
    static bool IsInitialized() { return PlayerId() != 0; }
    static InitializationStatus Status();
    static KavroUtils::DateTime ServerTime();
    // The device's UTC time corrected by the server clock once initialised.
    static KavroUtils::DateTime ServerTimeNow();
    static const std::shared_ptr<KavGmConfig>& Config();
    static KavGmGameSettings& GameSettings();
    // The parsed body of the successful initialisation answer.
    static const KavGmParameters& Parameters();

    // Base URL of the tracker endpoint (its path ends in "/tracker"); a deployment setting,
    // empty when none is configured.
    static const std::string& KavGmTrackerUrl();
    static void SetKavGmTrackerUrl(std::string url);
    // Platform id sent on platforms other than iOS and Android: a number of this run of the
    // engine (0 in a new run, and while no engine runs), read and assigned as a plain int.
    struct SimulatedPlatformId {
        SimulatedPlatformId& operator=(int32_t id);
        operator int32_t() const;
    };
    static inline SimulatedPlatformId SimulatePlatform;
    static KavroLog::KavLog& Log();

    static void Initialize(std::shared_ptr<KavGmConfig> config);
    // The common fields every request starts with.
    static Platform::HttpForm CreateRequest();
    static void DoAfterInitialized(std::function<void(const KavGmParameters&, const KavGmGameSettings&)> action);
    static void DoAfterInitialized(std::function<void()> action);
    static void OpenStorePage();
    static std::string StorePageUrl();

    // Every status this run went through, in order.
    static const std::vector<InitializationStatus>& StatusHistory();

private:
    static void SetStatus(InitializationStatus status);
    static void SetServerTime(KavroUtils::DateTime serverTime);
    static void StartInitialization();
    static Platform::Routine InitializeRoutine();
    static void OnInitializationFailed();
};

} // namespace KavroGM
