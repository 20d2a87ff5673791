#include "service_client/KavGm.h"

#include <cstdio>
#include <limits>

#include "TextForm.h"
#include "foundation/CoroutineController.h"
#include "foundation/DateTimeExtensions.h"
#include "foundation/InternetConnectionController.h"
#include "foundation/Json.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/os/Device.h"
#include "service_client/KavGmPlayerProgress.h"
#include "service_client/KavGmReporting.h"
#include "service_client/KavGmRequestLog.h"
#include "service_client/RemoteSettings/KavGmRemoteSettings.h"

namespace KavroGM {

using KavroUtils::DateTime;

namespace {

struct State {
    std::unique_ptr<KavGmLiveTune> liveTune;
    std::unique_ptr<KavGmReporting> reporting;
    std::unique_ptr<KavGmPlayerProgress> playerProgress;
    std::shared_ptr<RemoteSettings::KavGmRemoteSettings> remoteSettings;
    int64_t playerId = 0;
    InitializationStatus status = InitializationStatus::NotStarted;
    bool failedOnce = false;
    KavGmParameters parameters;
    KavGmGameSettings gameSettings;
    double serverClientTimeDiffSeconds = 0;
    DateTime serverTime;
    std::string trackerUrl;
    std::shared_ptr<KavGmConfig> config;
    std::vector<InitializationStatus> history;
    int32_t simulatePlatform = 0;
};

// The service client's state in this run of the engine.
State& S() { return Platform::Service<State>(); }

// "G" in the invariant culture: 12/25/2026 15:04:05.
std::string GeneralDateTime(DateTime t) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", t.Month(), t.Day(), t.Year(), t.Hour(), t.Minute(),
                  t.Second());
    return buffer;
}

std::string PercentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // A plain char may be negative for bytes above 127, which would give a wrong index into
        // kHex. As unsigned, a space (0x20) splits into 2 and 0 and becomes "%20", and byte 0xC3
        // becomes "%C3".
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_' ||
            u == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// What a successful answer must carry before anything of it is taken over.
struct Reply {
    KavGmParameters parameters;
    int64_t playerId = 0;
    // Empty when the reply names no test, in which case the config's test fields are left as they
    // were.
    std::optional<std::pair<int32_t, int32_t>> abTest;
    KavGmGameSettings gameSettings;
    std::optional<DateTime> serverTime;
};

std::optional<int32_t> ReadInt32(const KavroUtils::JsonValue& value) {
    const auto v = Detail::ReadInteger(value);
    // The range is checked before narrowing: 2147483648 is refused instead of turning into some
    // other number.
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*v);
}

// Nothing, with the reason in `why`, when a field the client relies on is missing or unreadable.
std::optional<Reply> ReadReply(KavGmParameters parameters, std::string& why) {
    Reply reply;
    auto field = [&](const char* name) -> const KavroUtils::JsonValue* {
        const auto it = parameters.find(name);
        return it == parameters.end() ? nullptr : &it->second;
    };
    const auto* playerId = field("playerId");
    if (!playerId || !playerId->IsInteger() || *playerId->AsInt64() == 0) {
        why = "the reply has no non-zero integer playerId";
        return std::nullopt;
    }
    reply.playerId = *playerId->AsInt64();
    if (const auto* abTestId = field("abTestId"); abTestId && !abTestId->IsNull()) {
        const auto id = ReadInt32(*abTestId);
        const auto* groupValue = field("abTestGroup");
        std::optional<int32_t> group = 0;
        if (groupValue && !groupValue->IsNull()) group = ReadInt32(*groupValue);
        if (!id || !group) {
            why = "the reply's abTestId or abTestGroup is not a 32-bit integer";
            return std::nullopt;
        }
        reply.abTest = std::make_pair(*id, *group);
    }
    const auto* settings = field(KavGm::GameSettingsKey);
    std::optional<KavGmGameSettings> gameSettings;
    if (settings && settings->IsString()) gameSettings = KavGmGameSettings::FromJson(*settings->AsString());
    if (!gameSettings) {
        why = "the reply's gameSettings is not a JSON object text with fields of the right kinds";
        return std::nullopt;
    }
    reply.gameSettings = std::move(*gameSettings);
    if (const auto* serverTime = field(KavGm::ServerTimeKey); serverTime && !serverTime->IsNull()) {
        const auto ms = Detail::ReadInteger(*serverTime);
        if (!ms || *ms <= 0) {
            why = "the reply's serverTime is not a positive integer of milliseconds";
            return std::nullopt;
        }
        // Later than the last moment a date can hold: taken over, the clock would stand at the
        // year 9999. The device's own clock is the better guess; the rest of the reply is fine.
        constexpr int64_t LastMs = (DateTime::MaxTicks - DateTime::UnixEpochTicks) / DateTime::TicksPerMillisecond;
        if (*ms > LastMs)
            KavGm::Log().Error("The reply's serverTime " + std::to_string(*ms) +
                               " lies beyond the year 9999; it is ignored and the device's clock is kept");
        else
            reply.serverTime = KavroUtils::DateTimeExtensions::FromUnixMilliseconds(static_cast<int64_t>(*ms));
    }
    reply.parameters = std::move(parameters);
    return reply;
}

} // namespace

KavGm::SimulatedPlatformId& KavGm::SimulatedPlatformId::operator=(int32_t id) {
    S().simulatePlatform = id;
    return *this;
}

KavGm::SimulatedPlatformId::operator int32_t() const {
    const State* state = Platform::FindService<State>();
    return state ? state->simulatePlatform : 0;
}

const char* ToString(InitializationStatus status) {
    switch (status) {
    case InitializationStatus::Failed: return "Failed";
    case InitializationStatus::NotStarted: return "NotStarted";
    case InitializationStatus::Initializing: return "Initializing";
    case InitializationStatus::RetryingToSolveConnectionProblems: return "RetryingToSolveConnectionProblems";
    case InitializationStatus::WaitingToConnectInternet: return "WaitingToConnectInternet";
    case InitializationStatus::Initialized: return "Initialized";
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer.
    return "Unknown";
}

// Ends when the predicate holds or the time is used up, and the caller cannot tell which, so it
// must check the condition itself if that matters. With 1 second and frames of 0.25, the fourth
// check brings the count to 0 and ends the wait. A null predicate ends it at the first check.
Platform::WaitInstruction WaitUntilWithTimeout(std::function<bool()> predicate, float seconds) {
    // Held by pointer so that copies of the callable count down the same value instead of each
    // restarting from its own.
    auto remaining = std::make_shared<float>(seconds);
    return Platform::WaitUntil([remaining, predicate = std::move(predicate)] {
        *remaining -= Platform::Time::DeltaTime();
        if (*remaining <= 0) return true;
        return !predicate || predicate();
    });
}

// Fills the shared State instead of the object itself. Constructing another KavGm replaces the
// three helpers, and raw pointers obtained earlier from LiveTune, Reporting or PlayerProgress then
// dangle.
KavGm::KavGm(KavGmGameSettings gameSettings) {
    State& s = S();
    s.gameSettings = std::move(gameSettings);
    s.liveTune = std::make_unique<KavGmLiveTune>();
    s.reporting = std::make_unique<KavGmReporting>();
    // Reads the stored settings, since the parameter has already been moved from.
    s.playerProgress = std::make_unique<KavGmPlayerProgress>(s.gameSettings.PersistentProgressEnabled);
}

KavroLog::KavLog& KavGm::Log() {
    static KavroLog::KavLog log("KavGm", KavroLog::DebugLevels::Debug);
    return log;
}

// This and the next two getters return null until a KavGm has been constructed. State keeps
// ownership.
KavGmLiveTune* KavGm::LiveTune() { return S().liveTune.get(); }
KavGmReporting* KavGm::Reporting() { return S().reporting.get(); }
KavGmPlayerProgress* KavGm::PlayerProgress() { return S().playerProgress.get(); }

std::shared_ptr<RemoteSettings::KavGmRemoteSettings> KavGm::RemoteSettingsProvider() {
    State& s = S();
    // Created on first request, so it is available before any KavGm is constructed, including on
    // the offline paths of Initialize.
    if (!s.remoteSettings) s.remoteSettings = std::make_shared<RemoteSettings::KavGmRemoteSettings>();
    return s.remoteSettings;
}

RemoteSettings::KavRemoteSettingsProvider& KavGm::RemoteSettings() { return *RemoteSettingsProvider(); }

int64_t KavGm::PlayerId() { return S().playerId; }
InitializationStatus KavGm::Status() { return S().status; }
DateTime KavGm::ServerTime() { return S().serverTime; }
const std::shared_ptr<KavGmConfig>& KavGm::Config() { return S().config; }
KavGmGameSettings& KavGm::GameSettings() { return S().gameSettings; }
const KavGmParameters& KavGm::Parameters() { return S().parameters; }
const std::vector<InitializationStatus>& KavGm::StatusHistory() { return S().history; }
const std::string& KavGm::KavGmTrackerUrl() { return S().trackerUrl; }

void KavGm::SetKavGmTrackerUrl(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back(); // paths are appended with their own '/'
    S().trackerUrl = std::move(url);
}

DateTime KavGm::ServerTimeNow() {
    const DateTime now = DateTime::UtcNow();
    if (!IsInitialized()) return now;
    // With the device at 12:00:10 and the server at 12:00:00 the stored difference is 10, and
    // subtracting it gives server time. A reply without a server time leaves the initial
    // difference of 0, hence the device clock.
    return now.AddSeconds(-S().serverClientTimeDiffSeconds);
}

void KavGm::SetStatus(InitializationStatus status) {
    State& s = S();
    // Repeating the current status adds no history entry and raises no event.
    if (s.status == status) return;
    // Stored before the event is raised, so a handler that asks Status() sees the new value.
    s.status = status;
    s.history.push_back(status);
    StatusChanged.Raise(status);
}

void KavGm::SetServerTime(DateTime serverTime) {
    State& s = S();
    s.serverTime = serverTime;
    s.serverClientTimeDiffSeconds =
        static_cast<double>(DateTime::UtcNow().Ticks() - serverTime.Ticks()) / static_cast<double>(DateTime::TicksPerSecond);
    Log().Info("Server Time is set to " + GeneralDateTime(ServerTimeNow()) + " Time Difference is " +
               Detail::FormatDouble(s.serverClientTimeDiffSeconds));
}

// Builds the fields that InitializeRoutine then extends with its own. Without a config the form is
// still complete in shape, with an empty secret and game id 0.
Platform::HttpForm KavGm::CreateRequest() {
    const auto& config = S().config;
    return {{"clientApiVersion", ClientApiVersionText},
            {"secretKey", config ? config->SecretKey() : std::string()},
            {"gameId", std::to_string(config ? config->GameId() : 0)}};
}

void KavGm::Initialize(std::shared_ptr<KavGmConfig> config) {
    if (IsInitialized()) {
        Log().Error("Already initialized!", "Initialize");
        return;
    }
    State& s = S();
    s.config = std::move(config);
    if (!s.config || s.config->GameId() == 0) {
        Log().Error("Please change default gameId to a valid value!");
        // The client will not reach a tracker this run: the game goes on with what is stored.
        RemoteSettingsProvider()->StartOffline();
        return;
    }
    // Registered before the request is sent, so the helper knows the secret by the time a failed
    // reply's text goes through ForLog.
    KavGmHelper::SetSecretToHide(s.config->SecretKey());
    if (s.trackerUrl.empty()) {
        Log().Error("No tracker endpoint is set; the client works offline.");
        RemoteSettingsProvider()->StartOffline();
        return;
    }
    if (!KavroUtils::InternetConnectionController::HasConnection()) SetStatus(InitializationStatus::WaitingToConnectInternet);
    // The start is handed over as a callback: with no connection, Initialize returns and the
    // status stays at waiting until StartInitialization runs.
    KavroUtils::InternetConnectionController::DoAfterConnectionAvailable(&KavGm::StartInitialization);
}

void KavGm::StartInitialization() {
    Log().Debug("Initialization is started");
    SetStatus(InitializationStatus::Initializing);
    KavroCoroutine::CoroutineController::StartCoroutine(InitializeRoutine().DeclaredBy("KavGm"));
}

Platform::Routine KavGm::InitializeRoutine() {
    // Checked again because this runs some time after Initialize did, and another attempt may have
    // succeeded in between.
    if (IsInitialized()) {
        Log().Error("Already initialized!", "InitializeRoutine");
        co_return;
    }
    // A local reference keeps this config alive across the suspensions below, even if State
    // receives another one or is reset.
    const std::shared_ptr<KavGmConfig> config = S().config;
    if (!config) co_return;
    if (Platform::Device::CurrentPlatform() == Platform::RuntimePlatform::IPhonePlayer) {
        // Only iOS waits, for at most 5 seconds. After a timeout the request goes out with
        // whatever advertising id is stored, or with none.
        auto wait = WaitUntilWithTimeout([config] { return config->IsAdvertisingIdReceived; }, 5.0f);
        co_yield std::move(wait);
    }
    const std::string advertisingId = config->AdvertisingId().value_or("");
    Log().Debug("Initialize: \nGameId:" + std::to_string(config->GameId()) + "\nPlatform:" + std::to_string(config->PlatformId()) +
                "\nDeviceId:" + config->DeviceId() + "\nAdvertisingId:" + advertisingId +
                "\nUserAge:" + std::to_string(config->UserAge()) + "\nLang:" + config->Language() +
                "\nDeviceModel:" + config->DeviceModel() + "\nDeviceOs:" + config->DeviceOs());

    Platform::HttpForm form = CreateRequest();
    form.emplace_back("platform", std::to_string(config->PlatformId()));
    form.emplace_back("environment", std::to_string(config->Environment()));
    form.emplace_back("deviceId", config->DeviceId());
    form.emplace_back("userAge", std::to_string(config->UserAge()));
    form.emplace_back("lang", config->Language());
    form.emplace_back("deviceModel", config->DeviceModel());
    form.emplace_back("deviceOs", config->DeviceOs());
    form.emplace_back("clientVersion", Detail::FormatFloat(config->ClientVersion()));
    // Decided before the request is sent. The id may arrive while the reply is awaited, and the
    // updated flag must be set only if this request really carried it.
    const bool advertiserIdSent = !advertisingId.empty();
    if (advertiserIdSent) form.emplace_back("advertiserId", advertisingId);
    form.emplace_back("refSource", KavGmConfig::GetNonEmptyRefSource());
    form.emplace_back("adjustId", "NotIntegrated");

    Log().Debug("Sending INITIALIZATION request");
    const bool retry = S().failedOnce;
    if (retry) SetStatus(InitializationStatus::RetryingToSolveConnectionProblems);
    Platform::HttpOptions options;
    // The first attempt gives up after 5 seconds; once one has failed, later ones get 10.
    options.timeoutMs = retry ? 10000 : 5000;
    options.chunkedTransfer = false;
    options.useHttpContinue = false;
    auto request = Platform::Http::PostForm(KavGmTrackerUrl() + InitializePath, form, options);
    KavGmRequestLog::Sent(InitializePath, retry);
    auto done = Platform::WaitForRequest(request);
    co_yield std::move(done);

    Log().Debug("Received initialization response.");
    std::optional<KavGmParameters> parameters;
    // Starts as the transport error; ReadReply overwrites it when the answer arrived but its
    // contents were refused.
    std::string why = request->Error();
    std::optional<Reply> reply;
    // ReadReply runs only after a 200 and a parsed result, which is what makes dereferencing
    // `parameters` valid. Any other outcome leaves `reply` empty and takes the failure path.
    if (request->ResponseCode() == 200 && KavGmHelper::GetServerResult(request->Text(), parameters))
        reply = ReadReply(std::move(*parameters), why);
    if (!reply) {
        Log().Error("Initialization FAILED!\nresponseCode: " + std::to_string(request->ResponseCode()) + "\nerror: " +
                    KavGmHelper::ForLog(why) + "\ntext: " + KavGmHelper::ForLog(request->Text()));
        OnInitializationFailed();
        co_return;
    }

    // Nothing from the reply has been stored before this point, so a refused answer leaves earlier
    // values intact. From here everything is put in place before anyone is notified.
    State& s = S();
    s.parameters = std::move(reply->parameters);
    s.playerId = reply->playerId;
    if (reply->abTest) {
        config->AbTestId = reply->abTest->first;
        config->AbTestGroup = reply->abTest->second;
    }
    if (advertiserIdSent) config->SetIsAdvertisingIdUpdated(true);
    s.gameSettings.CopyFrom(reply->gameSettings);
    if (reply->serverTime) SetServerTime(*reply->serverTime);
    // Handlers run with the data already stored but the status not yet changed; StatusChanged
    // listeners are told after them.
    Initialized.Raise(s.parameters, s.gameSettings);
    SetStatus(InitializationStatus::Initialized);
    Log().Debug("Initialization completed! PlayerId: " + std::to_string(s.playerId), "InitializeRoutine");
}

void KavGm::OnInitializationFailed() {
    State& s = S();
    s.failedOnce = true;
    KavGmRequestLog::Failed(InitializePath);
    // The config is read when the timer fires, so one supplied in the meantime is the one used.
    // Initialize repeats all its checks, including the wait for a connection.
    KavroCoroutine::CoroutineController::DoAfterGivenTime(RetryIntervalInSeconds, [] { Initialize(S().config); });
    SetStatus(InitializationStatus::Failed);
}

// Runs the action once: immediately if initialization is done, otherwise when Initialized is
// raised. In both cases it receives references into State, so an action that needs the data later
// should copy it. An empty action is accepted and does nothing.
void KavGm::DoAfterInitialized(std::function<void(const KavGmParameters&, const KavGmGameSettings&)> action) {
    if (IsInitialized()) {
        if (action) action(S().parameters, S().gameSettings);
        return;
    }
    // Filled once Subscribe returns; the handler shares it so that it can remove itself after
    // running the action.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = Initialized.Subscribe([id, action = std::move(action)](const KavGmParameters&, const KavGmGameSettings&) {
        if (action) action(S().parameters, S().gameSettings);
        Initialized.Unsubscribe(*id);
    });
}

// Same timing as the overload above, for actions that need no data.
void KavGm::DoAfterInitialized(std::function<void()> action) {
    if (IsInitialized()) {
        if (action) action();
        return;
    }
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = Initialized.Subscribe([id, action = std::move(action)](const KavGmParameters&, const KavGmGameSettings&) {
        if (action) action();
        Initialized.Unsubscribe(*id);
    });
}

std::string KavGm::StorePageUrl() {
    // Encoded because the id becomes part of a URL, where characters such as '&' would change its
    // meaning.
    const std::string id = PercentEncode(S().gameSettings.AppStoreId());
    if (Platform::Device::CurrentPlatform() == Platform::RuntimePlatform::Android)
        return "https://play.google.com/store/apps/details?id=" + id;
    // Every platform other than Android gets the App Store address, the editor and desktop
    // included.
    return "https://apps.apple.com/app/id" + id;
}

void KavGm::OpenStorePage() { Platform::Device::OpenURL(StorePageUrl()); }

} // namespace KavroGM
