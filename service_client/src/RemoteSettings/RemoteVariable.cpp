/*
 * Binds typed values to keys of the remote settings. Each typed constructor calls Begin, which
 * tries a read at once and then subscribes to later receipts. Both routes lead to TryUpdateValue,
 * which has the type's UpdateValue fetch the value and then raises ValueUpdated. Until the key is
 * found, the constructor's default stays.
 */
#include "service_client/RemoteSettings/RemoteVariable.h"

#include "TextForm.h"
#include "service_client/KavGm.h"
#include "service_client/RemoteSettings/KavGmRemoteSettings.h"

namespace KavroGM::RemoteSettings {

RemoteVariable::RemoteVariable(std::string remoteKey) : RemoteKey(std::move(remoteKey)) {}

RemoteVariable::~RemoteVariable() {
    // The provider is held weakly, so it may be gone first. With an empty key none was ever
    // stored, and the lock gives null as well.
    if (auto provider = _provider.lock()) provider->RemoteSettingsReceived.Unsubscribe(_subscription);
}

void RemoteVariable::Begin() {
    if (RemoteKey.empty()) return;
    // Settings may have arrived before this variable was built, and that event will not be
    // repeated for it.
    TryUpdateValue(false);
    auto provider = KavGm::RemoteSettingsProvider();
    _provider = provider;
    _subscription = provider->RemoteSettingsReceived.Subscribe([this](bool isSuccess) { TryUpdateValue(isSuccess); });
}

void RemoteVariable::TryUpdateValue(bool) {
    KavRemoteSettingsProvider& provider = KavGm::RemoteSettings();
    // The provider's flag decides, not the event's argument, so the direct call from Begin can
    // pass false and still update.
    if (!provider.IsRemoteSettingsReceived) return;
    if (!provider.HasKey(RemoteKey)) {
        _log.Error("Key: '" + RemoteKey + "' does not exist in TovRemoteSettings.");
        return;
    }
    UpdateValue();
    // Value and flag are both set before the event, so handlers see the new state.
    IsUpdated = true;
    ValueUpdated.Raise();
}

// Begin runs in the concrete type's constructor: called from a base constructor, it would not
// reach this type's UpdateValue.
RemoteBool::RemoteBool(std::string remoteKey, bool defaultValue) : TypedRemoteVariable(std::move(remoteKey), defaultValue) { Begin(); }
std::string RemoteBool::ConvertToString() const { return Value ? "True" : "False"; }
void RemoteBool::UpdateValue() { Value = KavGm::RemoteSettings().GetBool(RemoteKey, false); }

RemoteInt::RemoteInt(std::string remoteKey, int32_t defaultValue) : TypedRemoteVariable(std::move(remoteKey), defaultValue) { Begin(); }
std::string RemoteInt::ConvertToString() const { return std::to_string(Value); }
void RemoteInt::UpdateValue() { Value = KavGm::RemoteSettings().GetInt(RemoteKey, 0); }

RemoteFloat::RemoteFloat(std::string remoteKey, float defaultValue) : TypedRemoteVariable(std::move(remoteKey), defaultValue) { Begin(); }
std::string RemoteFloat::ConvertToString() const { return Detail::FormatFloat(Value); }
void RemoteFloat::UpdateValue() { Value = KavGm::RemoteSettings().GetFloat(RemoteKey, 0.0f); }

RemoteString::RemoteString(std::string remoteKey, std::string defaultValue)
    : TypedRemoteVariable(std::move(remoteKey), std::move(defaultValue)) {
    Begin();
}
std::string RemoteString::ConvertToString() const { return Value; }
void RemoteString::UpdateValue() { Value = KavGm::RemoteSettings().GetString(RemoteKey, ""); }

} // namespace KavroGM::RemoteSettings
