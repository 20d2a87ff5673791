/*
 * Keeps one set of key/value settings, taken from the server's initialization reply or, failing
 * that, from the copy saved in preferences. A valid server set replaces the set in memory and is
 * saved for later runs; the saved copy is loaded when the connection is waiting or has failed, or
 * when StartOffline is called. A server reply that comes after an offline start still takes over.
 * The typed getters all go through Find, which yields nothing until IsRemoteSettingsReceived is
 * true.
 */
#include "service_client/RemoteSettings/KavGmRemoteSettings.h"

#include "TextForm.h"
#include "foundation/Json.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"

namespace KavroGM::RemoteSettings {

namespace {

// The settings of this run of the engine.
struct SettingsSet {
    JsonValue::Dictionary values;
};
// Every instance reads and writes this same dictionary. Assigning to it invalidates pointers
// handed out earlier by Find and GetList.
JsonValue::Dictionary& Settings() { return Platform::Service<SettingsSet>().values; }

// Only a dictionary at the top level counts as settings; a list or a bare number gives nullopt.
// The map is moved out of the local value to avoid a copy.
std::optional<JsonValue::Dictionary> ParseSettings(const std::string& text) {
    JsonValue parsed = KavroUtils::Json::Deserialize(text);
    if (auto* map = parsed.AsDictionary()) return std::move(*map);
    return std::nullopt;
}

} // namespace

KavGmRemoteSettings::KavGmRemoteSettings() {
    _initializedSubscription = KavGm::Initialized.Subscribe(
        [this](const KavGmParameters& parameters, const KavGmGameSettings& gameSettings) { TovGmOnInitialized(parameters, gameSettings); });
    _statusSubscription = KavGm::StatusChanged.Subscribe([this](InitializationStatus status) { TovGmOnStatusChanged(status); });
}

KavGmRemoteSettings::~KavGmRemoteSettings() {
    KavGm::Initialized.Unsubscribe(_initializedSubscription);
    KavGm::StatusChanged.Unsubscribe(_statusSubscription);
}

void KavGmRemoteSettings::TovGmOnInitialized(const KavGmParameters& parameters, const KavGmGameSettings&) {
    // The first reply settles the matter, so both subscriptions end here and a later status change
    // cannot load the stored copy over it.
    KavGm::Initialized.Unsubscribe(_initializedSubscription);
    KavGm::StatusChanged.Unsubscribe(_statusSubscription);
    const auto it = parameters.find(RemoteSettingsKey);
    if (it == parameters.end()) {
        Log.Debug("Server did NOT return any RemoteSettings");
        // If offline mode ran, it has already reported its own result, which a reply without
        // settings must not override.
        if (!_offlineModeRan) SetRemoteSettingsReceived(false);
        return;
    }
    const std::string text = Detail::TextForm(it->second);
    auto parsed = ParseSettings(text);
    if (!parsed) {
        // A broken set is neither stored over a good copy nor reported as received: the stored
        // copy serves instead (if it has not already).
        Log.Error("Server returned RemoteSettings that are not a JSON object; they are ignored");
        if (!_offlineModeRan) InitializeInOfflineMode();
        return;
    }
    Settings() = std::move(*parsed);
    // Saved only after parsing succeeded, and as the same text, so that InitializeInOfflineMode
    // can read it back with ParseSettings.
    Platform::Preferences::SetString(RemoteSettingsKey, text);
    SetRemoteSettingsReceived(true);
}

// Reacts to the first of the two statuses that mean no server reply is at hand. The Initialized
// subscription stays, so a later connection can still deliver fresh settings.
void KavGmRemoteSettings::TovGmOnStatusChanged(InitializationStatus status) {
    if (status != InitializationStatus::WaitingToConnectInternet && status != InitializationStatus::Failed) return;
    KavGm::StatusChanged.Unsubscribe(_statusSubscription);
    InitializeInOfflineMode();
}

void KavGmRemoteSettings::StartOffline() {
    KavGm::StatusChanged.Unsubscribe(_statusSubscription);
    // Loads the stored copy at most once by this route; a repeated call has no further effect.
    if (!_offlineModeRan) InitializeInOfflineMode();
}

void KavGmRemoteSettings::InitializeInOfflineMode() {
    // Set whether or not a copy is found, because it records that an offline result has been
    // reported.
    _offlineModeRan = true;
    bool found = Platform::Preferences::HasKey(RemoteSettingsKey);
    if (found) {
        // A stored copy that does not read as a JSON object counts as none.
        if (auto parsed = ParseSettings(Platform::Preferences::GetString(RemoteSettingsKey))) {
            Settings() = std::move(*parsed);
        } else {
            Log.Error("The stored RemoteSettings are not a JSON object; they are ignored");
            found = false;
        }
    }
    SetRemoteSettingsReceived(found);
}

// Returns null both before settings are received and for an unknown key. The pointer refers to the
// shared dictionary and is good only until that is replaced.
const JsonValue* KavGmRemoteSettings::Find(const std::string& key) {
    if (!IsRemoteSettingsReceived) {
        Log.Error("TovRemoteSettings did NOT received!");
        return nullptr;
    }
    const auto& settings = Settings();
    const auto it = settings.find(key);
    return it == settings.end() ? nullptr : &it->second;
}

bool KavGmRemoteSettings::HasKey(const std::string& key) { return Find(key) != nullptr; }

// The default covers only a missing value. With a default of 3, an absent key gives 3, but a
// present value that ParseInt32 cannot read gives 0. GetFloat and GetBool follow the same rule
// with 0 and false.
int32_t KavGmRemoteSettings::GetInt(const std::string& key, int32_t defaultValue) {
    const JsonValue* value = Find(key);
    return value ? Detail::ParseInt32(Detail::TextForm(*value)).value_or(0) : defaultValue;
}

float KavGmRemoteSettings::GetFloat(const std::string& key, float defaultValue) {
    const JsonValue* value = Find(key);
    return value ? Detail::ParseFloat(Detail::TextForm(*value)).value_or(0.0f) : defaultValue;
}

bool KavGmRemoteSettings::GetBool(const std::string& key, bool defaultValue) {
    const JsonValue* value = Find(key);
    return value ? Detail::ParseBool(Detail::TextForm(*value)).value_or(false) : defaultValue;
}

std::string KavGmRemoteSettings::GetString(const std::string& key, const std::string& defaultValue) {
    const JsonValue* value = Find(key);
    return value ? Detail::TextForm(*value) : defaultValue;
}

// Unlike the number getters, this falls back to the default for a value of the wrong kind as well.
// The result is a copy, so changing it leaves the settings alone.
JsonValue::Dictionary KavGmRemoteSettings::GetObject(const std::string& key, const JsonValue::Dictionary& defaultValue) {
    JsonValue::Dictionary copy = defaultValue;
    const JsonValue* value = Find(key);
    if (value && value->IsDictionary()) return *value->AsDictionary();
    return copy;
}

// The flag separates two null results: present is false when Find has nothing, and true when the
// value exists but is not a list. A returned list still belongs to the settings.
const JsonValue::List* KavGmRemoteSettings::GetList(const std::string& key, bool& present) {
    const JsonValue* value = Find(key);
    present = value != nullptr;
    if (!value) return nullptr;
    if (!value->IsList()) {
        Log.Error("Incoming object is NOT list!!!!");
        return nullptr;
    }
    return value->AsList();
}

} // namespace KavroGM::RemoteSettings
