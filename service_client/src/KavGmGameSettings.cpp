/*
 * Holds the settings of one game, reads them from JSON and merges one set into another. FromJson
 * accepts or rejects a text as a whole, so a caller does not get a half-read set. CopyFrom treats
 * the kinds of field differently: texts and the minimum version replace the current ones only when
 * the incoming set has them, while the flags it copies replace them in any case.
 */
#include "service_client/KavGmGameSettings.h"

#include <cmath>
#include <limits>

#include "foundation/Json.h"

namespace KavroGM {

KavGmGameSettings::KavGmGameSettings(std::string appStoreId, bool legacyMarketingEnabled, bool subscriptionEnabled,
                                     bool persistentProgressEnabled)
    : PersistentProgressEnabled(persistentProgressEnabled),
      _appStoreId(std::move(appStoreId)),
      _subscriptionEnabled(subscriptionEnabled),
      _legacyMarketingEnabled(legacyMarketingEnabled) {}

// Returns nothing when the text is not a JSON object or when a known field has the wrong type.
// Absent and null fields keep their defaults. Reading goes on after a bad field, but ok then stays
// false and the set is dropped at the end.
std::optional<KavGmGameSettings> KavGmGameSettings::FromJson(std::string_view text) {
    const KavroUtils::JsonValue parsed = KavroUtils::Json::Deserialize(text);
    const auto* map = parsed.AsDictionary();
    if (!map) return std::nullopt;
    KavGmGameSettings s;
    bool ok = true;
    auto text_ = [&](const char* name, std::optional<std::string>& field) {
        const auto it = map->find(name);
        if (it == map->end() || it->second.IsNull()) return; // absent
        if (auto value = it->second.AsString()) field = std::move(*value);
        else ok = false;
    };
    auto flag = [&](const char* name, bool& field) {
        const auto it = map->find(name);
        if (it == map->end() || it->second.IsNull()) return; // absent: false
        if (auto value = it->second.AsBool()) field = *value;
        else ok = false;
    };
    text_("adjustFirstOpenEvent", s._adjustFirstOpenEvent);
    text_("adjustFirstLevelCompletedEvent", s._adjustFirstLevelCompletedEvent);
    text_("adjustInterstitialAttemptEvent", s._adjustInterstitialAttemptEvent);
    text_("adjustInterstitialShowEvent", s._adjustInterstitialShowEvent);
    text_("adjustRewardedShowEvent", s._adjustRewardedShowEvent);
    text_("adjustPaymentInitEvent", s._adjustPaymentInitEvent);
    text_("adjustGiftEvent", s._adjustGiftEvent);
    if (const auto it = map->find("minClientVersion"); it != map->end() && !it->second.IsNull()) {
        const auto value = it->second.AsNumber();
        // The bound is checked before narrowing, since converting a double outside the float range
        // is undefined. 1e39 lies above the float maximum of about 3.4e38, so it rejects the whole
        // text.
        if (value && std::isfinite(*value) && std::fabs(*value) <= std::numeric_limits<float>::max())
            s._minClientVersion = static_cast<float>(*value);
        else ok = false;
    }
    text_("appStoreId", s._appStoreId);
    flag("trackProgress", s._trackProgress);
    flag("pushEnabled", s._pushEnabled);
    flag("liveTuneEnabled", s._liveTuneEnabled);
    flag("subscriptionEnabled", s._subscriptionEnabled);
    flag("leaderboardEnabled", s._leaderboardEnabled);
    flag("legacyMarketingEnabled", s._legacyMarketingEnabled);
    if (!ok) return std::nullopt;
    return s;
}

void KavGmGameSettings::CopyFrom(const KavGmGameSettings& g) {
    // An empty optional means that the other set says nothing about this text, so the current one
    // stays.
    auto take = [](std::optional<std::string>& mine, const std::optional<std::string>& theirs) {
        if (theirs) mine = theirs;
    };
    take(_adjustFirstOpenEvent, g._adjustFirstOpenEvent);
    take(_adjustFirstLevelCompletedEvent, g._adjustFirstLevelCompletedEvent);
    take(_adjustInterstitialAttemptEvent, g._adjustInterstitialAttemptEvent);
    take(_adjustInterstitialShowEvent, g._adjustInterstitialShowEvent);
    take(_adjustRewardedShowEvent, g._adjustRewardedShowEvent);
    take(_adjustPaymentInitEvent, g._adjustPaymentInitEvent);
    take(_adjustGiftEvent, g._adjustGiftEvent);
    take(_appStoreId, g._appStoreId);
    // Zero stands for no minimum given: an incoming 0 leaves a current 1.2 alone, an incoming 1.5
    // replaces it.
    if (std::fabs(g._minClientVersion) > std::numeric_limits<float>::denorm_min()) _minClientVersion = g._minClientVersion;
    // A plain bool cannot say that it was absent, so a set parsed from JSON without pushEnabled
    // switches it off here.
    _trackProgress = g._trackProgress;
    _pushEnabled = g._pushEnabled;
    _liveTuneEnabled = g._liveTuneEnabled;
    _subscriptionEnabled = g._subscriptionEnabled;
    _leaderboardEnabled = g._leaderboardEnabled;
    _legacyMarketingEnabled = g._legacyMarketingEnabled;
}

} // namespace KavroGM
