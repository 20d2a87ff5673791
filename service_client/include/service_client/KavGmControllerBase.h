#pragma once
// The scene component that boots the service client and relays the application's lifecycle to
// it: creates the facade and the configuration, starts the initialisation, tells when the client
// is usable (DoAfterInitialized), raises pause, focus and quit events for the sub-services,
// checks the minimum client version, and rescales the screen when a quality setting is applied.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/KavLog.h"
#include "foundation/SingletonBehaviour.h"
#include "platform/core/StaticEvent.h"
#include "service_client/GameSettings.h"
#include "service_client/RemoteSettings/RemoteVariable.h"

namespace KavroGM {

// What a deployment sets instead of the scene's values (tracker endpoint, game id, secret key).
struct KavGmDeploymentSettings {
    std::string trackerUrl; // empty: no tracker, the client works offline
    std::optional<int32_t> gameId;
    std::optional<std::string> secretKey;
};

class KavGmControllerBase : public KavroUtils::SingletonBehaviour<KavGmControllerBase> {
public:
    KavGmControllerBase();
    ~KavGmControllerBase() override;

    static inline Platform::StaticEvent<> Initialized;
    static inline Platform::StaticEvent<bool> PauseStateChanged;
    static inline Platform::StaticEvent<bool> FocusStateChanged;
    static inline Platform::StaticEvent<> ApplicationQuit;
    static inline Platform::StaticEvent<> UpdateRequired;
    static inline Platform::StaticEvent<int32_t, int32_t> ResolutionChanged;

    static bool IsInitialized();
    // Raises Initialized when the value changes.
    static void SetIsInitialized(bool value);
    // Runs the action now when the client is usable, otherwise once Initialized is raised while
    // it is.
    static void DoAfterInitialized(std::function<void()> action);

    // Nothing while the facade is not initialised; otherwise whether the server's minimum client
    // version is above this one.
    std::optional<bool> IsUpdateRequired();

    // The deployment's values; they win over the scene's. Cleared when the engine is torn down.
    static void UseDeployment(KavGmDeploymentSettings settings);
    static const std::optional<KavGmDeploymentSettings>& Deployment();

    // The share of the initial screen size a quality setting draws at: (setting + 8) / 18, so 10
    // keeps the size and 1 halves it.
    static float ResolutionMultiplier(int qualitySetting) { return static_cast<float>(qualitySetting + 8) / 18.0f; }

    const RemoteSettings::RemoteBool& IdfaAuthenticationOnInitialize() const { return *_idfaAuthenticationOnInitialize; }

    int32_t _gameId = 0;
    std::string _secretKey;
    GameSettings _gameSettings;

    static void DeclareFields(Platform::FieldList<KavGmControllerBase>& f);

protected:
    void OnAwake() override;
    void OnDestroy() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;
    virtual void OnQualitySettingsApplied(int qualitySetting);
    // The concrete class's name, for the logger.
    virtual std::string ClassName() const { return "KavGmControllerBase"; }

    KavroLog::KavLog Log{"KavGmControllerBase", KavroLog::DebugLevels::Debug};

private:
    void InitializeClient();
    void AfterInitialized();

    bool _firstFrame = false;
    std::unique_ptr<RemoteSettings::RemoteBool> _idfaAuthenticationOnInitialize;
    Platform::SubscriptionId _qualitySubscription = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class KavGmController : public KavGmControllerBase {
public:
    static void DeclareFields(Platform::FieldList<KavGmController>& f) { f.Inherit<KavGmControllerBase>(); }

protected:
    void OnAwake() override { KavGmControllerBase::OnAwake(); }
    void OnApplicationPause(bool paused) override { KavGmControllerBase::OnApplicationPause(paused); }
    void OnApplicationFocus(bool focused) override { KavGmControllerBase::OnApplicationFocus(focused); }
    void OnQualitySettingsApplied(int qualitySetting) override { KavGmControllerBase::OnQualitySettingsApplied(qualitySetting); }
    std::string ClassName() const override { return "KavGmController"; }
};

// Registers the service client's scene components.
void RegisterServiceClientComponents();

} // namespace KavroGM
