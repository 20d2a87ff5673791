#pragma once
// The service client's configuration and device identity: game id and secret key, device id,
// model, OS and language, the advertising id, first-session flag and first-launch date, the A/B
// assignment, and the flags the client keeps in the preferences store.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/DateTime.h"
#include "foundation/KavLog.h"
#include "platform/core/StaticEvent.h"

namespace KavroGM {

class KavGmConfig {
public:
    // Raised when a usable advertising id has been stored.
    static inline Platform::StaticEvent<> AdvertisingIdReceived;

    static constexpr const char* ZeroAdvertisingId = "00000000-0000-0000-0000-000000000000";

    KavGmConfig(int32_t gameId, std::string secretKey);
    KavGmConfig(const KavGmConfig&) = delete;
    KavGmConfig& operator=(const KavGmConfig&) = delete;

    int32_t GameId() const { return _gameId; }
    const std::string& SecretKey() const { return _secretKey; }
    // The platform answered the advertising-id request, with or without a usable id.
    bool IsAdvertisingIdReceived = false;
    const std::string& DeviceId() const { return _deviceId; }
    const std::string& DeviceModel() const { return _deviceModel; }
    const std::string& DeviceOs() const { return _deviceOs; }
    const std::string& Language() const { return _language; }
    bool IsFirstSession() const { return _isFirstSession; }
    int32_t AbTestId = 0;
    int32_t AbTestGroup = 0;
    KavroLog::KavLog Log{"KavGmConfig", KavroLog::DebugLevels::Debug};

    // 1 on iOS, 2 on Android, otherwise KavGm's SimulatePlatform.
    int32_t PlatformId() const;
    uint8_t Environment() const { return 3; }
    // The application's version as a decimal number.
    float ClientVersion() const { return _clientVersion; }
    // Whole days from the first launch's date to now.
    int32_t UserAge() const;

    // Absent when nothing is stored.
    std::optional<std::string> AdvertisingId() const;
    void SetAdvertisingId(const std::string& value);
    std::optional<std::string> PushToken() const;
    void SetPushToken(const std::string& value);
    KavroUtils::DateTime InitialLaunchTime() const;
    KavroUtils::DateTime LastActiveAt() const;
    void SetLastActiveAt(KavroUtils::DateTime value);
    bool IsAttributionUpdated() const;
    void SetIsAttributionUpdated(bool value);
    bool IsPushTokenSent() const;
    void SetIsPushTokenSent(bool value);
    std::string SavedDeviceId() const;
    void SetSavedDeviceId(const std::string& value);
    bool IsAdvertisingIdUpdated() const;
    void SetIsAdvertisingIdUpdated(bool value);

    static std::string GetNonEmptyRefSource() { return "NotIntegrated"; }

    // The date texts the keys hold: the British long date, "05 March 2026" (the day only).
    static std::string FormatDate(KavroUtils::DateTime value);
    // That text (also "5 Mar 2026" and "2026-03-05"), as midnight UTC; nothing if unreadable.
    static std::optional<KavroUtils::DateTime> ParseDate(const std::string& text);
    // A version text as a decimal number: "1.4" is 1.4; for "0.1.0" the leading "0.1".
    static std::optional<float> ParseClientVersion(const std::string& text, bool& whole);

private:
    void SetInitialLaunchTime(KavroUtils::DateTime value);
    void GetAdvertisingId();
    void OnAdvertisingIdReceived(const std::string& advertisingId, bool trackingEnabled, const std::string& error);

    int32_t _gameId;
    std::string _secretKey;
    std::string _deviceId;
    std::string _deviceModel;
    std::string _deviceOs;
    std::string _language;
    bool _isFirstSession = false;
    float _clientVersion = 0;
    // Answers that arrive after this config is gone are dropped.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace KavroGM
