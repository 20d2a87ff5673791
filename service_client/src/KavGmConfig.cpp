/*
 * Collects what the tracker is told about this install. Device facts are read once in the
 * constructor, while dates, flags, push token and advertising id live in preferences and are read
 * afresh by their getters. The constructor also requests the advertising id, whose answer arrives
 * later in OnAdvertisingIdReceived; KavGm's initialization polls the flag set there. Dates pass
 * through FormatDate and ParseDate, which keep the day but no time.
 */
#include "service_client/KavGmConfig.h"

#include <cctype>
#include <cstdio>

#include "TextForm.h"
#include "foundation/CoroutineController.h"
#include "foundation/DeviceUtility.h"
#include "platform/os/Device.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"

namespace KavroGM {

using KavroUtils::DateTime;
using Platform::Preferences;

namespace {

// These key names identify data already stored on devices; renaming one makes its saved value look
// absent.
constexpr const char* kDeviceId = "gmDeviceId";
constexpr const char* kIsFirstTime = "gmIsFirstTime";
constexpr const char* kInitialLaunchTime = "gmInitialLaunchTime";
constexpr const char* kLastActiveAt = "gmLastActiveAt";
constexpr const char* kIsAttributionUpdated = "gmIsAttributionUpdated";
constexpr const char* kPushToken = "gmPushToken";
constexpr const char* kIsPushTokenSent = "gmIsPushTokenSent";
constexpr const char* kAdvertisingIdUpdated = "gmAdvertisingIdUpdated";
constexpr const char* kAdvertisingId = "gmAdvertisingId";

// Fixed English names, used for both writing and reading, so stored dates do not depend on the
// device's language.
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Keeps "never stored" apart from "stored as empty", which a default value alone could not do.
std::optional<std::string> StoredString(const char* key) {
    if (!Preferences::HasKey(key)) return std::nullopt;
    return Preferences::GetString(key);
}

// A missing key reads as false, and so does any number other than 1.
bool Flag(const char* key) { return Preferences::GetInt(key, 0) == 1; }
void SetFlag(const char* key, bool value) { Preferences::SetInt(key, value ? 1 : 0); }

std::string Lower(std::string text) {
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string KavGmConfig::FormatDate(DateTime value) {
    char buffer[48];
    // The seventh of March 2024 becomes "07 March 2024". Month() counts from 1 and the table from
    // 0.
    std::snprintf(buffer, sizeof buffer, "%02d %s %04d", value.Day(), kMonths[value.Month() - 1], value.Year());
    return buffer;
}

std::optional<DateTime> KavGmConfig::ParseDate(const std::string& text) {
    int year = 0, month = 0, day = 0;
    char name[16] = {};
    int used = 0;
    // Only the start has to match, so "2024-03-07T10:15:00" gives 7 March 2024 and the time is
    // ignored.
    if (std::sscanf(text.c_str(), " %4d-%2d-%2d%n", &year, &month, &day, &used) == 3)
        return DateTime::FromUtc(year, month, day);
    // %15 leaves room for the terminator in `name`. %n stores how many characters were consumed,
    // and comparing that with the size refuses trailing text; the blank before it permits trailing
    // spaces.
    if (std::sscanf(text.c_str(), " %2d %15[A-Za-z] %4d %n", &day, name, &year, &used) == 3 &&
        static_cast<size_t>(used) == text.size()) {
        const std::string given = Lower(name);
        for (int m = 0; m < 12; ++m) {
            const std::string full = Lower(kMonths[m]);
            // Accepts a full name or exactly its first three letters, in any case. "7 Mar 2024"
            // matches at m = 2 and is read as month 3.
            if (given == full || (given.size() == 3 && full.compare(0, 3, given) == 0)) return DateTime::FromUtc(year, m + 1, day);
        }
    }
    return std::nullopt;
}

// `whole` tells the caller whether the entire text was a number or only its beginning was used.
std::optional<float> KavGmConfig::ParseClientVersion(const std::string& text, bool& whole) {
    whole = false;
    if (auto value = Detail::ParseFloat(text)) {
        whole = true;
        return value;
    }
    // The leading decimal number of a dotted version: "0.1.0" -> "0.1".
    size_t end = 0;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // A version that does not start with a digit, such as "v1.2", has no leading number to take.
    if (end == 0) return std::nullopt;
    if (end < text.size() && text[end] == '.') {
        size_t fraction = end + 1;
        while (fraction < text.size() && std::isdigit(static_cast<unsigned char>(text[fraction]))) ++fraction;
        // The point is taken only with a digit after it: "1.x" gives "1", while "1.2.3" gives
        // "1.2".
        if (fraction > end + 1) end = fraction;
    }
    return Detail::ParseFloat(text.substr(0, end));
}

KavGmConfig::KavGmConfig(int32_t gameId, std::string secretKey) : _gameId(gameId), _secretKey(std::move(secretKey)) {
    // A saved id wins over the platform's current answer, so the install keeps one identity
    // between launches.
    _deviceId = SavedDeviceId();
    if (_deviceId.empty()) {
        if (Platform::Device::CurrentPlatform() == Platform::RuntimePlatform::Android)
            _deviceId = KavroUtils::DeviceUtility::GetDeviceUniqueId();
        // Off Android (or without an answer there) the engine's own id: an app-specific hash of
        // the machine's id, never the machine id itself.
        if (_deviceId.empty()) _deviceId = Platform::Device::UniqueIdentifier();
        SetSavedDeviceId(_deviceId);
    }
    _language = Platform::Device::SystemLanguage();
    _deviceModel = KavroUtils::DeviceUtility::GetDeviceModel();
    _deviceOs = KavroUtils::DeviceUtility::GetDeviceOs();

    // The key's presence marks a later session. The launch date is therefore written only on the
    // first one, and UserAge keeps counting from it.
    if (Preferences::HasKey(kIsFirstTime)) {
        _isFirstSession = false;
    } else {
        _isFirstSession = true;
        Preferences::SetInt(kIsFirstTime, 0);
        SetInitialLaunchTime(DateTime::UtcNow());
    }

    const std::string version = Platform::Device::ApplicationVersion();
    bool whole = false;
    if (auto parsed = ParseClientVersion(version, whole)) {
        _clientVersion = *parsed;
        if (!whole)
            Log.Warning("Application version \"" + version + "\" is not a decimal number; using " +
                        Detail::FormatFloat(_clientVersion));
    } else {
        Log.Error("Application version \"" + version + "\" is not a decimal number; using 0");
    }

    // Requested last, once the other fields are set, because the answer is delivered to this
    // object.
    GetAdvertisingId();
}

int32_t KavGmConfig::PlatformId() const {
    switch (Platform::Device::CurrentPlatform()) {
    case Platform::RuntimePlatform::IPhonePlayer: return 1;
    case Platform::RuntimePlatform::Android: return 2;
    // Other platforms report the simulated value, which KavGm puts back to 0 on an engine reset.
    default: return KavGm::SimulatePlatform;
    }
}

int32_t KavGmConfig::UserAge() const {
    const int64_t ticks = DateTime::UtcNow().Ticks() - InitialLaunchTime().Ticks();
    // Counts whole days, so 2.25 days give 2. A device clock set back before the launch date gives
    // 0, not a negative age.
    return ticks <= 0 ? 0 : static_cast<int32_t>(ticks / DateTime::TicksPerDay);
}

std::optional<std::string> KavGmConfig::AdvertisingId() const { return StoredString(kAdvertisingId); }
void KavGmConfig::SetAdvertisingId(const std::string& value) { Preferences::SetString(kAdvertisingId, value); }
std::optional<std::string> KavGmConfig::PushToken() const { return StoredString(kPushToken); }
void KavGmConfig::SetPushToken(const std::string& value) { Preferences::SetString(kPushToken, value); }

DateTime KavGmConfig::InitialLaunchTime() const {
    if (auto text = StoredString(kInitialLaunchTime))
        if (auto date = ParseDate(*text)) return *date;
    // A missing or unreadable date counts as now, which makes UserAge 0. The fallback is not
    // saved.
    return DateTime::UtcNow();
}
void KavGmConfig::SetInitialLaunchTime(DateTime value) { Preferences::SetString(kInitialLaunchTime, FormatDate(value)); }

DateTime KavGmConfig::LastActiveAt() const {
    if (auto text = StoredString(kLastActiveAt))
        if (auto date = ParseDate(*text)) return *date;
    return DateTime::UtcNow();
}
void KavGmConfig::SetLastActiveAt(DateTime value) { Preferences::SetString(kLastActiveAt, FormatDate(value)); }

bool KavGmConfig::IsAttributionUpdated() const { return Flag(kIsAttributionUpdated); }
void KavGmConfig::SetIsAttributionUpdated(bool value) { SetFlag(kIsAttributionUpdated, value); }
bool KavGmConfig::IsPushTokenSent() const { return Flag(kIsPushTokenSent); }
void KavGmConfig::SetIsPushTokenSent(bool value) { SetFlag(kIsPushTokenSent, value); }
std::string KavGmConfig::SavedDeviceId() const { return Preferences::GetString(kDeviceId, ""); }
void KavGmConfig::SetSavedDeviceId(const std::string& value) { Preferences::SetString(kDeviceId, value); }
bool KavGmConfig::IsAdvertisingIdUpdated() const { return Flag(kAdvertisingIdUpdated); }
void KavGmConfig::SetIsAdvertisingIdUpdated(bool value) { SetFlag(kAdvertisingIdUpdated, value); }

void KavGmConfig::GetAdvertisingId() {
    // The platform's answer comes back on a later frame, as it does on a phone.
    std::weak_ptr<bool> alive = _alive;
    // The callbacks hold a plain `this`, which may be gone when they run. The weak pointer reveals
    // that, and it is tested in the delayed step, right before the object is used.
    Platform::Device::RequestAdvertisingIdentifier([this, alive](const std::string& id, bool tracking, const std::string& error) {
        KavroCoroutine::CoroutineController::DoAfterGivenTime(0, [this, alive, id, tracking, error] {
            if (!alive.expired()) OnAdvertisingIdReceived(id, tracking, error);
        });
    });
}

void KavGmConfig::OnAdvertisingIdReceived(const std::string& advertisingId, bool trackingEnabled, const std::string&) {
    Log.Debug("Advertising Id Received. Id: " + advertisingId + ", TrackingEnabled: " + (trackingEnabled ? "True" : "False"));
    // Set even when the id is then refused: it means the platform has answered, so KavGm's wait on
    // iOS can end before its timeout.
    IsAdvertisingIdReceived = true;
    // With tracking disabled the platform's id must not be used (some answer a real-looking one).
    if (!trackingEnabled || advertisingId.empty() || advertisingId == ZeroAdvertisingId) {
        // Replaces an id saved earlier, so tracking that has since been disabled takes effect.
        // AdvertisingIdReceived is not raised in this case.
        SetAdvertisingId("");
        return;
    }
    // Saved before the event is raised, so handlers can already read it through AdvertisingId().
    SetAdvertisingId(advertisingId);
    AdvertisingIdReceived.Raise();
}

} // namespace KavroGM
