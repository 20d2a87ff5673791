/*
 * Splits a remote value into an untyped base, which holds the key, the update event and the link
 * to the provider, and a template that stores the default beside the current value. The final
 * classes at the end fix the type and supply the fetch and the text form. Each must finish
 * constructing its value before calling Begin.
 */
#pragma once
// One remote setting with a default: takes the provider's value whenever a set arrives that
// holds its key, and keeps its last value otherwise.
#include <memory>
#include <string>

#include "foundation/KavLog.h"
#include "platform/core/Event.h"

namespace KavroGM::RemoteSettings {

class RemoteVariable {
public:
    virtual ~RemoteVariable();
    // A copy would carry the same subscription id, leaving two objects answerable for one
    // subscription.
    RemoteVariable(const RemoteVariable&) = delete;
    RemoteVariable& operator=(const RemoteVariable&) = delete;

    Platform::Event<> ValueUpdated;
    bool IsUpdated = false;
    const std::string RemoteKey;

    virtual std::string ConvertToString() const = 0;
    std::string ToString() const { return ConvertToString(); }

protected:
    explicit RemoteVariable(std::string remoteKey);
    // Typed variables call this at the end of their constructor, once their value is set.
    void Begin();
    // Virtual calls made while the base is being constructed can't reach the typed override, hence
    // the separate Begin step.
    virtual void UpdateValue() = 0;

    KavroLog::KavLog _log{"RemoteVariable", KavroLog::DebugLevels::Info};

private:
    void TryUpdateValue(bool isSuccess);
    // Weak, so a variable doesn't keep the provider alive; it has to be locked before use.
    std::weak_ptr<class KavRemoteSettingsProvider> _provider;
    Platform::SubscriptionId _subscription = 0;
};

template <class T>
class TypedRemoteVariable : public RemoteVariable {
public:
    const T DefaultValue;
    T Value;
    const T& Default() const { return DefaultValue; }
    operator T() const { return Value; }

protected:
    // DefaultValue must stay declared before Value: members initialise in declaration order, and
    // the argument is copied first, then moved from.
    TypedRemoteVariable(std::string remoteKey, T defaultValue)
        : RemoteVariable(std::move(remoteKey)), DefaultValue(defaultValue), Value(std::move(defaultValue)) {}
};

class RemoteBool final : public TypedRemoteVariable<bool> {
public:
    RemoteBool(std::string remoteKey, bool defaultValue);
    std::string ConvertToString() const override;

protected:
    void UpdateValue() override;
};

class RemoteInt final : public TypedRemoteVariable<int32_t> {
public:
    RemoteInt(std::string remoteKey, int32_t defaultValue);
    std::string ConvertToString() const override;

protected:
    void UpdateValue() override;
};

class RemoteFloat final : public TypedRemoteVariable<float> {
public:
    RemoteFloat(std::string remoteKey, float defaultValue);
    std::string ConvertToString() const override;

protected:
    void UpdateValue() override;
};

class RemoteString final : public TypedRemoteVariable<std::string> {
public:
    RemoteString(std::string remoteKey, std::string defaultValue);
    std::string ConvertToString() const override;

protected:
    void UpdateValue() override;
};

} // namespace KavroGM::RemoteSettings
