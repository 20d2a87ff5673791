/*
 * Collects ad views and play time between pauses and posts them to the tracker, along with the
 * push token, A/B group and advertising id. Pausing ends a timed segment: the duration goes to
 * ReportSession, which sends it with what SaveAdWatched has gathered and then empties those
 * totals. The other reports run as coroutines that post a form, wait for the request and read the
 * reply. Push token and advertising id reports set a flag in the config on success and schedule
 * themselves again on failure. Work that is deferred until initialization or a retry holds a weak
 * reference to _alive and does nothing once the object is gone.
 */
#include "service_client/KavGmReporting.h"

#include "service_client/KavGmIDFAController.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Saturating.h"
#include "TextForm.h"
#include "foundation/CoroutineController.h"
#include "platform/os/Http.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmConfig.h"
#include "service_client/KavGmControllerBase.h"
#include "service_client/KavGmHelper.h"
#include "service_client/KavGmRequestLog.h"

namespace KavroGM {

using KavroCoroutine::CoroutineController;
using KavroUtils::Models::AdFormat;

namespace {

// The timeout is the only setting that differs between requests: session reports pass
// SessionTimeoutMs, the others 10000 ms. Chunked transfer and HttpContinue are off for all of
// them.
Platform::HttpOptions Options(int timeoutMs) {
    Platform::HttpOptions options;
    options.timeoutMs = timeoutMs;
    options.chunkedTransfer = false;
    options.useHttpContinue = false;
    return options;
}

// Base form for every report here: the fields of KavGm::CreateRequest plus the player id. Callers
// append their own fields, and call it only after checking that KavGm is initialized.
Platform::HttpForm PlayerForm() {
    Platform::HttpForm form = KavGm::CreateRequest();
    form.emplace_back("playerId", std::to_string(KavGm::PlayerId()));
    return form;
}


// Builds the tail of a failure log line. The error and the reply body pass through
// KavGmHelper::ForLog first, while the numeric code is printed as it is.
std::string Failure(long code, const std::string& error, const std::string& text) {
    return "\nresponseCode: " + std::to_string(code) + "\nerror: " + KavGmHelper::ForLog(error) + "\ntext: " + KavGmHelper::ForLog(text);
}

} // namespace

// Writes the records in the order given, under one-letter keys that ordered_json keeps in
// insertion order. Absent optional fields become empty strings, so each entry has all six keys. No
// records gives {"impressionDataList":[]}.
std::string KavGmReporting::ImpressionDataJson(const std::vector<ImpressionData>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : records) {
        nlohmann::ordered_json o;
        o["n"] = r.AdNetwork.value_or("");
        o["g"] = r.AdGroupType.value_or("");
        o["f"] = r.AdUnitFormat.value_or("");
        o["c"] = r.WatchCount;
        // JSON has no form for NaN or infinity, so a revenue that is not finite is sent as 0.
        o["r"] = std::isfinite(r.AdRevenue) ? r.AdRevenue : 0.0f;
        o["v"] = r.MopubSdkVersion.value_or("");
        list.push_back(std::move(o));
    }
    nlohmann::ordered_json envelope;
    envelope["impressionDataList"] = std::move(list);
    return envelope.dump();
}

KavGmReporting::KavGmReporting() {
    _advertisingSubscription = KavGmConfig::AdvertisingIdReceived.Subscribe([this] { OnAdvertisingIdReceived(); });
    // The authorization answer matters only while it is still open. If the status is already
    // settled at construction, the report depends on AdvertisingIdReceived alone.
    if (KavGmIDFAController::AuthorizationStatus() == IDFAAuthorizationStatus::NotDetermined)
        _authorizationSubscription = KavGmIDFAController::AuthorizationStatusChanged.Subscribe(
            [this](IDFAAuthorizationStatus status) { OnAuthorizationStatusChanged(status == IDFAAuthorizationStatus::Authorized); });
    // The lambda may run after this object is destroyed, when the captured this would dangle. The
    // weak reference expires together with _alive, so it is tested before any member is touched.
    std::weak_ptr<bool> alive = _alive;
    KavGm::DoAfterInitialized([this, alive] {
        if (alive.expired()) return;
        // Pauses are followed only from initialization on, and the stopwatch starts at the same
        // moment, so time spent before it is not part of the first segment.
        _pauseSubscription = KavGmControllerBase::PauseStateChanged.Subscribe([this](bool paused) { OnPauseStateChanged(paused); });
        Log.Debug("Initial session date set!");
        _stopwatch.Restart();
    });
}

// The handlers capture a raw this, so they have to be removed before the members go. Deferred
// lambdas are not unsubscribed here; they rely on the _alive check instead.
KavGmReporting::~KavGmReporting() {
    KavGmControllerBase::PauseStateChanged.Unsubscribe(_pauseSubscription);
    KavGmConfig::AdvertisingIdReceived.Unsubscribe(_advertisingSubscription);
    KavGmIDFAController::AuthorizationStatusChanged.Unsubscribe(_authorizationSubscription);
}

// ---- sessions ----

void KavGmReporting::OnPauseStateChanged(bool paused) {
    // A second pause without a resume between has no segment of its own to report.
    if (paused == _paused) return;
    _paused = paused;
    if (!paused) {
        // Each resume times a new segment from zero, so time spent paused is not reported.
        _stopwatch.Restart();
        return;
    }
    _stopwatch.Stop();
    // Under the default rounding mode halves go to the even number: 2.5 s becomes 2 and 3.5 s
    // becomes 4. A segment of 0.4 s becomes 0, which ReportSession turns down.
    const double seconds = std::nearbyint(_stopwatch.ElapsedSeconds());
    // The limit is tested before the cast because converting a double outside the int32_t range is
    // undefined behaviour.
    const int32_t duration = seconds >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                             : static_cast<int32_t>(seconds);
    ReportSession(duration);
    Log.Debug("Paused,\nTimeBeforePause: " + std::to_string(duration));
}

// Sends one segment and starts the totals afresh. Both early returns leave the counters and
// impressions as they are, so ads watched in a segment under one second are carried into the next
// report that goes out.
void KavGmReporting::ReportSession(int32_t duration) {
    if (!KavGm::IsInitialized()) {
        Log.Error("Kavro GM is NOT initialized yet!");
        return;
    }
    if (duration < 1) {
        Log.Error("Duration can NOT be lower than 1!");
        return;
    }
    Platform::HttpForm form = PlayerForm();
    form.emplace_back("duration", std::to_string(duration));
    // The setting decides which form of the ad data is sent: three plain counters or the
    // impression list. SaveAdWatched(AdFormat) feeds both, so either can be sent whatever the
    // setting was when the ad was shown.
    if (KavGm::GameSettings().LegacyMarketingEnabled()) {
        form.emplace_back("rewardedWatched", std::to_string(_rewardedCountInCurrentSession));
        form.emplace_back("interstitialWatched", std::to_string(_interstitialCountInCurrentSession));
        form.emplace_back("bannerWatched", std::to_string(_bannerCountInCurrentSession));
    } else {
        std::vector<ImpressionData> records;
        records.reserve(_impressionOrder.size());
        // The map gives fast lookup by key and _impressionOrder keeps the order of first sight.
        // The two are filled and cleared together, so at() finds every key listed.
        for (const auto& key : _impressionOrder) records.push_back(_impressionDataCollection.at(key));
        form.emplace_back("impressionData", ImpressionDataJson(records));
    }
    // Fire and forget: the reply is not looked at, the poller keeps the request until it is done.
    // The report goes once; its key makes the tracker count it once even when the transport sends
    // it again on a fresh connection (a kept-alive one closed before the reply).
    Platform::HttpOptions options = Options(SessionTimeoutMs);
    options.headers.emplace_back(KavGmHelper::IdempotencyKeyHeader, KavGmHelper::NewIdempotencyKey());
    Platform::Http::PostForm(KavGm::KavGmTrackerUrl() + SessionPath, form, options);
    KavGmRequestLog::Sent(SessionPath, false);
    ++_sessionReportsSent;
    Log.Debug("Session report Duration: " + std::to_string(duration) + "\nBanner Count: " + std::to_string(_bannerCountInCurrentSession) +
              "\nInterstitial Count: " + std::to_string(_interstitialCountInCurrentSession) +
              "\nRewarded Count: " + std::to_string(_rewardedCountInCurrentSession));
    // Cleared only after the form and the log line have read them. This does not wait for the
    // reply, so a failed session report does not put its counts back.
    _rewardedCountInCurrentSession = 0;
    _interstitialCountInCurrentSession = 0;
    _bannerCountInCurrentSession = 0;
    _impressionDataCollection.clear();
    _impressionOrder.clear();
}

// ---- ads ----

void KavGmReporting::SaveAdWatched(AdFormat adFormat) {
    std::optional<std::string> format;
    switch (adFormat) {
    case AdFormat::Banner:
        _bannerCountInCurrentSession = Detail::SaturatingAdd(_bannerCountInCurrentSession, 1);
        format = "Banner";
        break;
    case AdFormat::RewardedVideo:
        _rewardedCountInCurrentSession = Detail::SaturatingAdd(_rewardedCountInCurrentSession, 1);
        format = "Rewarded Video";
        break;
    case AdFormat::Interstitial:
        _interstitialCountInCurrentSession = Detail::SaturatingAdd(_interstitialCountInCurrentSession, 1);
        format = "Fullscreen";
        break;
    default: break;
    }
    ImpressionData record;
    record.AdNetwork = "NaN";
    record.AdUnitFormat = format;
    record.WatchCount = 1;
    SaveAdWatched(record);
    Log.Debug("Ad Watch is count");
}

// Merges records by network and format. Two banners with WatchCount 1 under "NaN_Banner" end as
// one entry with WatchCount 2, and the key is listed once in _impressionOrder. The other fields,
// such as AdGroupType, stay those of the first record.
void KavGmReporting::SaveAdWatched(const ImpressionData& impressionData) {
    const std::string key = impressionData.AdNetwork.value_or("") + "_" + impressionData.AdUnitFormat.value_or("");
    const auto it = _impressionDataCollection.find(key);
    if (it == _impressionDataCollection.end()) {
        _impressionDataCollection.emplace(key, impressionData);
        _impressionOrder.push_back(key);
        return;
    }
    it->second.WatchCount = Detail::SaturatingAdd(it->second.WatchCount, impressionData.WatchCount);
    // Adding NaN or infinity would spoil the sum for good, so such a revenue is left out while its
    // watch count still goes in.
    if (std::isfinite(impressionData.AdRevenue)) it->second.AdRevenue += impressionData.AdRevenue;
}

// ---- push token ----

void KavGmReporting::UpdatePushToken(std::string pushToken, std::string oneSignalId) {
    Log.Debug("Token: " + pushToken + ", OneSignalId: " + oneSignalId, "UpdatePushToken");
    std::weak_ptr<bool> alive = _alive;
    // The strings are captured by value because the lambda can run long after this call has
    // returned.
    KavGm::DoAfterInitialized([this, alive, pushToken, oneSignalId] {
        if (alive.expired()) return;
        CoroutineController::StartCoroutine(UpdatePushTokenRoutine(pushToken, oneSignalId).DeclaredBy("KavGmReporting"));
    });
}

// Parameters are taken by value so that they live in the coroutine frame; references could dangle
// once the routine is suspended. An empty token, or one already marked as sent, ends the routine
// without a retry.
Platform::Routine KavGmReporting::UpdatePushTokenRoutine(std::string pushToken, std::string oneSignalId) {
    if (pushToken.empty()) {
        Log.Error("Push token can NOT be empty");
        co_return;
    }
    const auto config = KavGm::Config();
    if (config && config->IsPushTokenSent()) {
        Log.Error("PushToken is ALREADY updated!", "UpdatePushTokenRoutine");
        co_return;
    }
    if (!KavGm::IsInitialized() || !config) {
        Log.Error("Kavro GM is NOT initialized yet!", "UpdatePushTokenRoutine");
        co_return;
    }
    Platform::HttpForm form = PlayerForm();
    form.emplace_back("pushToken", pushToken);
    auto request = Platform::Http::PostForm(KavGm::KavGmTrackerUrl() + PushPath, form, Options(10000));
    KavGmRequestLog::Sent(PushPath, false);
    Log.Debug("Token: " + pushToken, "UpdatePushTokenRoutine");
    auto done = Platform::WaitForRequest(request);
    // Suspends the routine until the request has finished. The response code and text are read
    // only after this point.
    co_yield std::move(done);
    std::optional<KavGmParameters> parameters;
    // A 200 alone is not enough here: GetServerResult must also accept the body. The parsed
    // parameters are not used further.
    if (request->ResponseCode() == 200 && KavGmHelper::GetServerResult(request->Text(), parameters)) {
        Log.Debug("Push Token is updated successfully");
        // Later calls stop at this flag, so it is set only once the server has accepted the token.
        config->SetIsPushTokenSent(true);
        co_return;
    }
    Log.Error("Push Attributes Update FAILED!" + Failure(request->ResponseCode(), request->Error(), request->Text()));
    KavGmRequestLog::Failed(PushPath);
    std::weak_ptr<bool> alive = _alive;
    // The retry goes back through UpdatePushToken, so initialization and the sent flag are checked
    // again. It repeats after each failure, with no limit on attempts.
    CoroutineController::DoAfterGivenTime(RetryInterval, [this, alive, pushToken, oneSignalId] {
        if (!alive.expired()) UpdatePushToken(pushToken, oneSignalId);
    });
}

// ---- A/B attributes ----

void KavGmReporting::UpdateAbTestAttributes(int32_t abTestId, int32_t abTestGroup, std::function<void(bool)> callback) {
    CoroutineController::StartCoroutine(
        UpdateAbTestAttributesCoroutine(abTestId, abTestGroup, std::move(callback)).DeclaredBy("KavGmReporting"));
}

// Makes a single attempt, judged by the status code alone. The callback is optional and gets the
// outcome after the request has ended; when KavGm is not initialized the routine returns before
// that and does not call it.
Platform::Routine KavGmReporting::UpdateAbTestAttributesCoroutine(int32_t abTestId, int32_t abTestGroup,
                                                                  std::function<void(bool)> callback) {
    if (!KavGm::IsInitialized()) {
        Log.Error("Kavro GM is NOT initialized yet!", "UpdateAbTestAttributesCoroutine");
        co_return;
    }
    Platform::HttpForm form = PlayerForm();
    form.emplace_back("abTestId", std::to_string(abTestId));
    form.emplace_back("abTestGroup", std::to_string(abTestGroup));
    auto request = Platform::Http::PostForm(KavGm::KavGmTrackerUrl() + AbTestPath, form, Options(10000));
    KavGmRequestLog::Sent(AbTestPath, false);
    Log.Debug("Sending updatePlayerAbTestAttributes request");
    auto done = Platform::WaitForRequest(request);
    co_yield std::move(done);
    const bool ok = request->ResponseCode() == 200;
    if (ok) {
        Log.Debug("AB Test Attributes is updated successfully");
    } else {
        Log.Error("AB Test update FAILED!");
        KavGmRequestLog::Failed(AbTestPath);
    }
    if (callback) callback(ok);
}

// ---- advertiser id ----

void KavGmReporting::OnAdvertisingIdReceived() {
    std::weak_ptr<bool> alive = _alive;
    KavGmControllerBase::DoAfterInitialized([this, alive] {
        if (alive.expired()) return;
        const auto config = KavGm::Config();
        if (config && config->IsFirstSession()) UpdatePlayerAdvertisingId();
        else Log.Debug("Not First Session, Skip Advertiser Id Update");
    });
}

void KavGmReporting::OnAuthorizationStatusChanged(bool authorized) {
    if (authorized) UpdatePlayerAdvertisingId();
}

void KavGmReporting::UpdatePlayerAdvertisingId() {
    CoroutineController::StartCoroutine(ReportAdvertisingIdCoroutine().DeclaredBy("KavGmReporting"));
}

Platform::Routine KavGmReporting::ReportAdvertisingIdCoroutine() {
    const auto config = KavGm::Config();
    const std::string id = config ? config->AdvertisingId().value_or("") : std::string();
    // A missing config yields an empty id and ends here too, so config is non-null in everything
    // below. Neither case schedules a retry.
    if (id.empty() || id == KavGmConfig::ZeroAdvertisingId) co_return;
    std::weak_ptr<bool> alive = _alive;
    if (!KavGm::IsInitialized()) {
        Log.Error("Kavro GM is NOT initialized yet!", "ReportAdvertisingIdCoroutine");
        // Queues a fresh run for when initialization completes; that run reads the id and the
        // flags anew.
        KavGm::DoAfterInitialized([this, alive] {
            if (!alive.expired()) UpdatePlayerAdvertisingId();
        });
        co_return;
    }
    if (config->IsAdvertisingIdUpdated()) {
        Log.Info("Advertising Id is ALREADY Sent!");
        co_return;
    }
    Platform::HttpForm form = PlayerForm();
    form.emplace_back("advertiserId", id);
    auto request = Platform::Http::PostForm(KavGm::KavGmTrackerUrl() + AdvertiserPath, form, Options(10000));
    KavGmRequestLog::Sent(AdvertiserPath, false);
    Log.Debug("Sending updatePlayerAdvertiserId request");
    auto done = Platform::WaitForRequest(request);
    co_yield std::move(done);
    if (request->ResponseCode() == 200) {
        Log.Debug("Player Advertising Id is updated successfully");
        // Set only on a 200, this stops later runs from posting the id again.
        config->SetIsAdvertisingIdUpdated(true);
        co_return;
    }
    Log.Error("Player Advertising Id could NOT be updated! Retrying...");
    KavGmRequestLog::Failed(AdvertiserPath);
    // Starts a new routine instead of looping in this one, so the id is read from the config again
    // on each attempt.
    CoroutineController::DoAfterGivenTime(RetryInterval, [this, alive] {
        if (!alive.expired()) UpdatePlayerAdvertisingId();
    });
}

} // namespace KavroGM
