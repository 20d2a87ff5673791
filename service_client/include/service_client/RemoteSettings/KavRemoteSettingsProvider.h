#pragma once
// Named values the tracker sends with the initialisation answer, so a game can be tuned without
// a release: typed look-ups, and events for when a set arrived and when the provider is ready.
#include <functional>
#include <string>
#include <vector>

#include "foundation/JsonValue.h"
#include "foundation/KavLog.h"
#include "platform/core/Event.h"

namespace KavroGM::RemoteSettings {

using KavroUtils::JsonValue;

class KavRemoteSettingsProvider {
public:
    virtual ~KavRemoteSettingsProvider() = default;

    // Raised once the provider is ready (one fixed step after a set was taken over or found missing).
    Platform::Event<bool> Initialized;
    // Raised whenever a set has been taken over (or found missing).
    Platform::Event<bool> RemoteSettingsReceived;
    KavroLog::KavLog Log{"KavRemoteSettingsProvider", KavroLog::DebugLevels::Info};
    bool IsInitialized = false;
    bool IsRemoteSettingsReceived = false;

    // Runs the action now when ready, otherwise once Initialized is raised (whatever its flag).
    void DoAfterInitialized(std::function<void()> action);

    virtual bool HasKey(const std::string& key) = 0;
    virtual int32_t GetInt(const std::string& key, int32_t defaultValue) = 0;
    virtual float GetFloat(const std::string& key, float defaultValue) = 0;
    virtual bool GetBool(const std::string& key, bool defaultValue) = 0;
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
    virtual JsonValue::Dictionary GetObject(const std::string& key, const JsonValue::Dictionary& defaultValue) = 0;
    // Elements that do not convert to T are skipped.
    template <class T>
    std::vector<T> GetArray(const std::string& key, const std::vector<T>& defaultValue);

protected:
    void SetRemoteSettingsReceived(bool isSuccess);
    // The list under key, or nothing (after logging) when the value is not a list.
    virtual const JsonValue::List* GetList(const std::string& key, bool& present) = 0;

private:
    template <class T>
    static bool Convert(const JsonValue& value, T& out);
};

template <class T>
bool KavRemoteSettingsProvider::Convert(const JsonValue& value, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (auto v = value.AsBool()) return out = *v, true;
    } else if constexpr (std::is_integral_v<T>) {
        if (auto v = value.AsInt64()) return out = static_cast<T>(*v), static_cast<int64_t>(out) == *v;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto v = value.AsNumber()) return out = static_cast<T>(*v), true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (auto v = value.AsString()) return out = std::move(*v), true;
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return out = value, true;
    } else if constexpr (std::is_same_v<T, JsonValue::Dictionary>) {
        if (auto* v = value.AsDictionary()) return out = *v, true;
    }
    return false;
}

template <class T>
std::vector<T> KavRemoteSettingsProvider::GetArray(const std::string& key, const std::vector<T>& defaultValue) {
    std::vector<T> copy = defaultValue;
    bool present = false;
    const JsonValue::List* list = GetList(key, present);
    if (!list) return copy;
    std::vector<T> result;
    for (const JsonValue& element : *list) {
        T converted{};
        if (Convert(element, converted)) result.push_back(std::move(converted));
    }
    return result.empty() ? copy : result;
}

} // namespace KavroGM::RemoteSettings
