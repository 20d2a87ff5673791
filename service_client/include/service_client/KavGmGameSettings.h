#pragma once
// The client's working copy of the game settings: built from the scene's switches at start and
// then merged, field by field, with the "gameSettings" object the tracker returns.
#include <optional>
#include <string>
#include <string_view>

namespace KavroGM {

class KavGmGameSettings {
public:
    KavGmGameSettings() = default;
    KavGmGameSettings(std::string appStoreId, bool legacyMarketingEnabled, bool subscriptionEnabled,
                      bool persistentProgressEnabled);

    // The server's JSON object text, read by field name. Nothing when the text is not a JSON
    // object or a known field has a value of the wrong kind (a string field may be null).
    static std::optional<KavGmGameSettings> FromJson(std::string_view text);

    // Merges a record received from the server into this one.
    void CopyFrom(const KavGmGameSettings& gameSettings);

    const std::optional<std::string>& AdjustFirstOpenEventToken() const { return _adjustFirstOpenEvent; }
    const std::optional<std::string>& AdjustFirstLevelCompletedEvent() const { return _adjustFirstLevelCompletedEvent; }
    const std::optional<std::string>& AdjustInterstitialAttemptEvent() const { return _adjustInterstitialAttemptEvent; }
    const std::optional<std::string>& AdjustInterstitialShowEvent() const { return _adjustInterstitialShowEvent; }
    const std::optional<std::string>& AdjustRewardedShowEvent() const { return _adjustRewardedShowEvent; }
    const std::optional<std::string>& AdjustPaymentInitEventToken() const { return _adjustPaymentInitEvent; }
    const std::optional<std::string>& AdjustGiftEventToken() const { return _adjustGiftEvent; }
    float MinClientVersion() const { return _minClientVersion; }
    // "" when none was ever given.
    std::string AppStoreId() const { return _appStoreId.value_or(""); }
    bool TrackProgress() const { return _trackProgress; }
    bool PushEnabled() const { return _pushEnabled; }
    bool LiveTuneEnabled() const { return _liveTuneEnabled; }
    bool SubscriptionEnabled() const { return _subscriptionEnabled; }
    bool LeaderboardEnabled() const { return _leaderboardEnabled; }
    bool LegacyMarketingEnabled() const { return _legacyMarketingEnabled; }

    bool PersistentProgressEnabled = false;

private:
    std::optional<std::string> _adjustFirstOpenEvent;
    std::optional<std::string> _adjustFirstLevelCompletedEvent;
    std::optional<std::string> _adjustInterstitialAttemptEvent;
    std::optional<std::string> _adjustInterstitialShowEvent;
    std::optional<std::string> _adjustRewardedShowEvent;
    std::optional<std::string> _adjustPaymentInitEvent;
    std::optional<std::string> _adjustGiftEvent;
    float _minClientVersion = 0;
    std::optional<std::string> _appStoreId;
    bool _trackProgress = false;
    bool _pushEnabled = false;
    bool _liveTuneEnabled = false;
    bool _subscriptionEnabled = false;
    bool _leaderboardEnabled = false;
    bool _legacyMarketingEnabled = false;
};

} // namespace KavroGM
