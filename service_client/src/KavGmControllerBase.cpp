/*
 * Drives the service client through the life of a game object. OnAwake hands the game settings to
 * KavGm and hooks up live tuning, Start configures the client, and the pause, focus and quit
 * callbacks pass engine events on to subscribers. The initialized flag and the deployment live in
 * a shared service, outside the object. The flag turns true when the remote settings are ready,
 * which raises Initialized and leads to AfterInitialized with its tracking authorization and
 * version check. A deployment has to be set before Start, because InitializeClient reads it once
 * while building the config.
 */
#include "service_client/KavGmControllerBase.h"

#include <cmath>

#include "TextForm.h"
#include "foundation/CoroutineController.h"
#include "foundation/InternetConnectionController.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/Screen.h"
#include "platform/os/Device.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmIDFAController.h"
#include "service_client/RemoteSettings/KavGmRemoteSettings.h"

namespace KavroGM {

namespace {

// SetIsInitialized is called from a lambda that captures no controller, so this state cannot
// belong to one instance.
struct Statics {
    bool isInitialized = false;
    // While this is empty, InitializeClient uses the controller's own _gameId and _secretKey.
    std::optional<KavGmDeploymentSettings> deployment;
};

Statics& Shared() { return Platform::Service<Statics>(); }

} // namespace

void RegisterServiceClientComponents() {
    Platform::ComponentRegistry::Register<KavGmController>("KavGmController");
}

void KavGmControllerBase::DeclareFields(Platform::FieldList<KavGmControllerBase>& f) {
    f.Add("_gameId", &KavGmControllerBase::_gameId);
    f.Add("_secretKey", &KavGmControllerBase::_secretKey);
    f.Add("_gameSettings", &KavGmControllerBase::_gameSettings);
}

KavGmControllerBase::KavGmControllerBase()
    : _idfaAuthenticationOnInitialize(std::make_unique<RemoteSettings::RemoteBool>("idfaAuthenticationOnInitialize", true)) {}

KavGmControllerBase::~KavGmControllerBase() = default;

bool KavGmControllerBase::IsInitialized() { return Shared().isInitialized; }

void KavGmControllerBase::SetIsInitialized(bool value) {
    Statics& s = Shared();
    // Only a change raises the event, so setting true twice notifies once. The flag is written
    // before the raise because the handlers made by DoAfterInitialized test it.
    if (s.isInitialized == value) return;
    s.isInitialized = value;
    Initialized.Raise();
}

// Runs the action at once if the flag is already true, otherwise on the first raise that finds it
// true. An empty action is accepted and does nothing.
void KavGmControllerBase::DoAfterInitialized(std::function<void()> action) {
    if (IsInitialized()) {
        if (action) action();
        return;
    }
    // The handler needs its own subscription id, which Subscribe returns only after the lambda has
    // been built. The shared cell carries the id into the lambda, so that it can unsubscribe
    // before it runs the action.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = Initialized.Subscribe([id, action = std::move(action)] {
        if (!IsInitialized()) return; // a raise while still false keeps waiting
        Initialized.Unsubscribe(*id);
        if (action) action();
    });
}

void KavGmControllerBase::UseDeployment(KavGmDeploymentSettings settings) { Shared().deployment = std::move(settings); }
const std::optional<KavGmDeploymentSettings>& KavGmControllerBase::Deployment() { return Shared().deployment; }

// An empty result means the versions could not be compared yet, so callers have to tell it apart
// from false. The comparison is strict: a minimum of 1.5 gives false for client 1.5 and true for
// client 1.25.
std::optional<bool> KavGmControllerBase::IsUpdateRequired() {
    if (!KavGm::IsInitialized()) {
        Log.Error("Kavro GM is not initialized yet!");
        return std::nullopt;
    }
    const float clientVersion = KavGm::Config()->ClientVersion();
    const float minimum = KavGm::GameSettings().MinClientVersion();
    Log.Debug("ClientVersion: " + Detail::FormatFloat(clientVersion));
    Log.Debug("MinClientVersion: " + Detail::FormatFloat(minimum));
    return minimum > clientVersion;
}

void KavGmControllerBase::OnAwake() {
    Platform::Engine::Get().GetScene().DontDestroyOnLoad(&GetGameObject());
    _firstFrame = true;
    Log = KavroLog::KavLog(ClassName(), KavroLog::DebugLevels::Debug);
    // The delayed callback holds only a weak reference, so it can tell that the controller is gone
    // before it touches any member.
    std::weak_ptr<bool> alive = _alive;
    KavroCoroutine::CoroutineController::DoAfterFixedUpdate([this, alive] {
        if (alive.expired()) return;
        _firstFrame = false;
        Log.Debug("First frame finished!");
    });
    KavroUtils::InternetConnectionController::Initialize();
    // Server certificates: the HTTP client always runs the platform's standard validation.

    std::string appStoreId;
    // Android takes the store id from the running application, while iOS needs the one from the
    // game settings. Other platforms pass an empty id.
    switch (Platform::Device::CurrentPlatform()) {
    case Platform::RuntimePlatform::Android: appStoreId = Platform::Device::ApplicationIdentifier(); break;
    case Platform::RuntimePlatform::IPhonePlayer: appStoreId = _gameSettings.AppStoreId; break;
    default: break;
    }
    KavGm{KavGmGameSettings(appStoreId, _gameSettings.LegacyMarketingEnabled, _gameSettings.SubscriptionEnabled,
                            _gameSettings.PersistentProgressEnabled)};
    if (KavGmLiveTune* liveTune = KavGm::LiveTune())
        _qualitySubscription = liveTune->QualitySettingsApplied.Subscribe([this](int q) { OnQualitySettingsApplied(q); });
}

void KavGmControllerBase::Start() {
    InitializeClient();
    std::weak_ptr<bool> alive = _alive;
    DoAfterInitialized([this, alive] {
        if (!alive.expired()) AfterInitialized();
    });
}

void KavGmControllerBase::InitializeClient() {
    Log.Debug("Initializing");
    int32_t gameId = _gameId;
    std::string secretKey = _secretKey;
    // The tracker URL is taken over even when it is empty, but the game id and the key replace the
    // controller's fields only where the deployment has them. The id is tested after that, so a 0
    // from either source counts.
    if (const auto& deployment = Deployment()) {
        KavGm::SetKavGmTrackerUrl(deployment->trackerUrl);
        if (deployment->gameId) gameId = *deployment->gameId;
        if (deployment->secretKey) secretKey = *deployment->secretKey;
        // The one line a deployment without a tracker shows whatever the log switch says.
        if (deployment->trackerUrl.empty())
            Platform::EngineLog::Info("Service client: no tracker configured (tracker_url); running offline on the stored "
                                      "or default remote settings");
        else if (gameId == 0)
            Platform::EngineLog::Info("Service client: the game id is 0 (game_id); running offline on the stored or "
                                      "default remote settings");
    }
    auto config = std::make_shared<KavGmConfig>(gameId, std::move(secretKey));
    // Readiness follows the remote settings, not the return of KavGm::Initialize. The callback is
    // registered first so that it is in place whenever the settings become ready.
    KavGm::RemoteSettings().DoAfterInitialized([] { SetIsInitialized(true); });
    KavGm::Initialize(std::move(config));
}

void KavGmControllerBase::AfterInitialized() {
    // The first true skips the try-count rule in KavGmIDFAController::ShouldAsk. The null callback
    // replaces whatever callback was stored there.
    if (_idfaAuthenticationOnInitialize->Value) KavGmIDFAController::TryToInitiateAuthorization(true, true, nullptr);
    const auto required = IsUpdateRequired();
    if (required && *required) {
        Log.Error("Min Client Version requirement does NOT satisfied!");
        UpdateRequired.Raise();
    }
}

void KavGmControllerBase::OnApplicationPause(bool paused) {
    Log.Debug(std::string("OnApplicationPause: ") + (paused ? "True" : "False"));
    // The time is stamped before the first-frame check, so a pause that raises no event is still
    // recorded.
    if (paused && KavGm::Config()) KavGm::Config()->SetLastActiveAt(KavroUtils::DateTime::UtcNow());
    if (_firstFrame) {
        Log.Debug("On first frame. Will not fire Pause event.");
        return;
    }
    PauseStateChanged.Raise(paused);
}

void KavGmControllerBase::OnApplicationFocus(bool focused) {
    Log.Debug(std::string("OnApplicationFocus: ") + (focused ? "True" : "False"));
    if (_firstFrame) {
        Log.Debug("On first frame. Will not fire Focus event.");
        return;
    }
    FocusStateChanged.Raise(focused);
}

void KavGmControllerBase::OnApplicationQuit() {
    if (KavGm::Config()) KavGm::Config()->SetLastActiveAt(KavroUtils::DateTime::UtcNow());
    ApplicationQuit.Raise();
}

void KavGmControllerBase::OnDestroy() {
    // This handler captures a plain this without the alive check, so it has to be removed before
    // the controller goes away.
    if (KavGmLiveTune* liveTune = KavGm::LiveTune()) liveTune->QualitySettingsApplied.Unsubscribe(_qualitySubscription);
    _qualitySubscription = 0;
}

void KavGmControllerBase::OnQualitySettingsApplied(int qualitySetting) {
    const float m = ResolutionMultiplier(qualitySetting);
    Log.Debug("QualitySetting: " + std::to_string(qualitySetting) + "Multiplier: " + Detail::FormatFloat(m), "ApplyQualitySettings");
    KavGmLiveTune* liveTune = KavGm::LiveTune();
    if (!liveTune) return;
    // Scaling starts from the initial size, not the current one, so repeated changes do not
    // compound. With a multiplier of 0.5, an initial width of 1081 gives 540.5, which lround takes
    // to 541.
    const int width = static_cast<int>(std::lround(m * static_cast<float>(liveTune->InitialWidth())));
    const int height = static_cast<int>(std::lround(m * static_cast<float>(liveTune->InitialHeight())));
    Platform::Screen::SetResolution(width, height);
    Log.Debug("Resolution is set. W: " + std::to_string(width) + ", H: " + std::to_string(height));
    if (width == liveTune->InitialWidth() && height == liveTune->InitialHeight()) return;
    Log.Debug("Resolution is changed!");
    ResolutionChanged.Raise(width, height);
}

} // namespace KavroGM
