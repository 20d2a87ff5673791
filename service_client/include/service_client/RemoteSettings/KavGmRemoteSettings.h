#pragma once
// The remote settings of the tracker's initialisation answer ("settings", a JSON object as
// text), kept in the preferences store under the same key for starts without a connection.
#include <string>

#include "service_client/KavGmGameSettings.h"
#include "service_client/KavGmHelper.h"
#include "service_client/RemoteSettings/KavRemoteSettingsProvider.h"

namespace KavroGM {
enum class InitializationStatus : int32_t;
}

namespace KavroGM::RemoteSettings {

class KavGmRemoteSettings : public KavRemoteSettingsProvider {
public:
    KavGmRemoteSettings();
    ~KavGmRemoteSettings() override;

    bool HasKey(const std::string& key) override;
    int32_t GetInt(const std::string& key, int32_t defaultValue) override;
    float GetFloat(const std::string& key, float defaultValue) override;
    bool GetBool(const std::string& key, bool defaultValue) override;
    std::string GetString(const std::string& key, const std::string& defaultValue) override;
    JsonValue::Dictionary GetObject(const std::string& key, const JsonValue::Dictionary& defaultValue) override;

    // Serves the stored copy when the client will not reach the tracker at all this run (no
    // tracker configured); it runs at most once.
    void StartOffline();

    static constexpr const char* RemoteSettingsKey = "settings";

protected:
    const JsonValue::List* GetList(const std::string& key, bool& present) override;

private:
    void TovGmOnInitialized(const KavGmParameters& parameters, const KavGmGameSettings& gameSettings);
    void TovGmOnStatusChanged(InitializationStatus status);
    void InitializeInOfflineMode();
    // The received value under key, or null after the "not received" error.
    const JsonValue* Find(const std::string& key);

    Platform::SubscriptionId _initializedSubscription = 0;
    Platform::SubscriptionId _statusSubscription = 0;
    bool _offlineModeRan = false;
};

} // namespace KavroGM::RemoteSettings
