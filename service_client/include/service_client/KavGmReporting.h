#pragma once
// Reports to the tracker: a session report on every pause (its length and the ads watched in
// it), the push token, A/B attributes and the advertiser id. Push and advertiser id are sent at
// most once per installation and retried every 10 s of real time until delivered.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/AdFormat.h"
#include "foundation/KavLog.h"
#include "platform/core/Routine.h"
#include "platform/core/StaticEvent.h"
#include "service_client/KavStopwatch.h"

namespace KavroGM {

struct ImpressionData {
    std::optional<std::string> AdNetwork;      // "n"
    std::optional<std::string> AdGroupType;    // "g"
    std::optional<std::string> AdUnitFormat;   // "f"
    int32_t WatchCount = 0;                    // "c"
    float AdRevenue = 0;                       // "r"
    std::optional<std::string> MopubSdkVersion; // "v"
};

class KavGmReporting {
public:
    static constexpr float RetryInterval = 10;
    static constexpr const char* SessionPath = "/updateSession";
    static constexpr const char* PushPath = "/updatePlayerPushAttributes";
    static constexpr const char* AbTestPath = "/updatePlayerAbTestAttributes";
    static constexpr const char* AdvertiserPath = "/updatePlayerAdvertiserId";
    // The session report's time-out: it is not retried, but it must not hang for ever either.
    static constexpr int SessionTimeoutMs = 10000;

    KavGmReporting();
    ~KavGmReporting();
    KavGmReporting(const KavGmReporting&) = delete;
    KavGmReporting& operator=(const KavGmReporting&) = delete;

    void SaveAdWatched(KavroUtils::Models::AdFormat adFormat);
    void SaveAdWatched(const ImpressionData& impressionData);
    void UpdatePushToken(std::string pushToken, std::string oneSignalId);
    void UpdateAbTestAttributes(int32_t abTestId, int32_t abTestGroup, std::function<void(bool)> callback = {});
    void UpdatePlayerAttribution() {}
    // Called with the tracking-consent status once it is decided (Authorized sends the id).
    void OnAuthorizationStatusChanged(bool authorized);

    int32_t RewardedCount() const { return _rewardedCountInCurrentSession; }
    int32_t InterstitialCount() const { return _interstitialCountInCurrentSession; }
    int32_t BannerCount() const { return _bannerCountInCurrentSession; }
    const std::map<std::string, ImpressionData>& Impressions() const { return _impressionDataCollection; }
    // Session reports handed to the network this run.
    int64_t SessionReportsSent() const { return _sessionReportsSent; }

    // {"impressionDataList":[{"n":..,"g":..,"f":..,"c":..,"r":..,"v":..}, ...]}
    static std::string ImpressionDataJson(const std::vector<ImpressionData>& records);

private:
    void OnPauseStateChanged(bool paused);
    void ReportSession(int32_t duration);
    void OnAdvertisingIdReceived();
    void UpdatePlayerAdvertisingId();
    Platform::Routine UpdatePushTokenRoutine(std::string pushToken, std::string oneSignalId);
    Platform::Routine UpdateAbTestAttributesCoroutine(int32_t abTestId, int32_t abTestGroup, std::function<void(bool)> callback);
    Platform::Routine ReportAdvertisingIdCoroutine();

    KavroLog::KavLog Log{"KavGm", KavroLog::DebugLevels::Debug};
    KavStopwatch _stopwatch;
    int32_t _rewardedCountInCurrentSession = 0;
    int32_t _interstitialCountInCurrentSession = 0;
    int32_t _bannerCountInCurrentSession = 0;
    std::map<std::string, ImpressionData> _impressionDataCollection;
    // Insertion order of the impression keys (the report lists them in arrival order).
    std::vector<std::string> _impressionOrder;
    int64_t _sessionReportsSent = 0;
    bool _paused = false;
    Platform::SubscriptionId _pauseSubscription = 0;
    Platform::SubscriptionId _advertisingSubscription = 0;
    Platform::SubscriptionId _authorizationSubscription = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace KavroGM
