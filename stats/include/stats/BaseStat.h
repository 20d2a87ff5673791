#pragma once
// Root of every player statistic: a typed value with a dirty flag and a change event.
//
// Typed access is checked at run time: Get<T>() and Set<T>(value) demand T to be exactly the type
// the stat holds (GetStatType()) and throw InvalidCastException otherwise. Use int32_t, int64_t,
// float, bool, std::string and KavroUtils::DateTime; a string literal is taken as std::string.
#include <any>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "platform/core/Event.h"
#include "stats/StatExceptions.h"
#include "stats/StatTypeName.h"

namespace Tovarel::Plugins::TovStats::Models {

using TypeNameFn = std::string (*)();

class BaseStat {
public:
    virtual ~BaseStat() = default;
    BaseStat(const BaseStat&) = delete;
    BaseStat& operator=(const BaseStat&) = delete;

    // Raised whenever the dirty flag is set, also when it was set already.
    Platform::Event<> Changed;

    bool IsDirty() const { return _isDirty; }
    void SetIsDirty(bool value) {
        _isDirty = value;
        if (value) Changed.Raise();
    }

    // The held value as T. Throws InvalidCastException when T is not the held type.
    template <class T>
    T Get() const {
        using V = std::remove_cvref_t<T>;
        std::any value = GetValue(typeid(V), &TypeNameOf<V>);
        if (V* typed = std::any_cast<V>(&value)) return std::move(*typed);
        throw InvalidCastException();
    }

    // Writes the value (clamped by ranged stats); true when the held value changed, which also
    // sets the dirty flag. Throws InvalidCastException when T is not the held type.
    template <class T>
    bool Set(T value) {
        if constexpr (std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>) {
            return Set<std::string>(std::string(value));
        } else {
            using V = std::remove_cvref_t<T>;
            return SetValue(typeid(V), &TypeNameOf<V>, std::any(V(std::move(value))));
        }
    }

    // The type of the value the stat holds, and its readable name ("Int32", "ObservableList<...>").
    virtual std::type_index GetStatType() const = 0;
    virtual std::string GetStatTypeName() const = 0;
    // True when the content is an object that reports its own changes (see ObjectStat).
    virtual bool HoldsObservableModel() const { return false; }

protected:
    BaseStat() = default;

    // Throws InvalidCastException (without message) unless type is GetStatType().
    virtual void ValidateType(std::type_index type) const {
        if (type != GetStatType()) throw InvalidCastException();
    }

    // Untyped read: checks the requested type and returns the value in a std::any of that type.
    virtual std::any GetValue(std::type_index type, TypeNameFn typeName) const = 0;
    // Untyped write; value holds a value of the given type. The base form has no value to
    // compare, so it only marks the stat dirty and reports a change.
    virtual bool SetValue(std::type_index type, TypeNameFn typeName, std::any value);

private:
    bool _isDirty = false;
};

} // namespace Tovarel::Plugins::TovStats::Models
