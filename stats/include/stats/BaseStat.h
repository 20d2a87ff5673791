#pragma once
// Root of every player statistic: a typed value with a dirty flag and a change event.
//
// Typed access is checked at run time: Get<T>() demands T to be exactly the type the stat holds
// (GetStatType()) and throws InvalidCastException otherwise. Use int32_t, int64_t, float, bool,
// std::string and KavroUtils::DateTime; a string literal is taken as std::string. Set<T>(value)
// takes any number for a number stat: an integer for an int or long stat (saturated at the
// stat's type, then clamped to its bounds), any number for a float stat; bool is no number.
#include <any>
#include <cstdint>
#include <limits>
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
            if constexpr (std::is_arithmetic_v<V> && !std::is_same_v<V, bool>) {
                // 5L is an int64_t here; for an int stat that is still the number 5.
                const std::type_index held = GetStatType();
                if (held != typeid(V)) {
                    if constexpr (std::is_integral_v<V>) {
                        if (held == typeid(int32_t)) return SetAs<int32_t>(Saturated<int32_t>(value));
                        if (held == typeid(int64_t)) return SetAs<int64_t>(Saturated<int64_t>(value));
                    }
                    if (held == typeid(float)) return SetAs<float>(static_cast<float>(value));
                }
            }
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
    template <class V>
    bool SetAs(V value) {
        return SetValue(typeid(V), &TypeNameOf<V>, std::any(value));
    }
    template <class To, class From>
    static To Saturated(From value) {
        if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
        if (std::cmp_greater(value, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
        return static_cast<To>(value);
    }

    bool _isDirty = false;
};

} // namespace Tovarel::Plugins::TovStats::Models
