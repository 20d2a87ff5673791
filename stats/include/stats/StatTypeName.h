#pragma once
// Readable names of the value types a stat can hold. They appear in error messages ("Given Type:
// Boolean is NOT numerical") and drive the name-based checks of the structured stats, whose
// containers name themselves through a static TypeName() ("ObservableList<Int32>").
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "foundation/DateTime.h"

namespace Tovarel::Plugins::TovStats::Models {

// The compiler's name of a type, demangled ("Game::Badge").
std::string DemangledTypeName(const std::type_info& type);

template <class T>
struct StatTypeName {
    static std::string Get() {
        if constexpr (requires {
                          { T::TypeName() } -> std::convertible_to<std::string>;
                      })
            return T::TypeName();
        else
            return DemangledTypeName(typeid(T));
    }
};

template <> struct StatTypeName<bool> { static std::string Get() { return "Boolean"; } };
template <> struct StatTypeName<int32_t> { static std::string Get() { return "Int32"; } };
template <> struct StatTypeName<int64_t> { static std::string Get() { return "Int64"; } };
template <> struct StatTypeName<float> { static std::string Get() { return "Single"; } };
template <> struct StatTypeName<double> { static std::string Get() { return "Double"; } };
template <> struct StatTypeName<std::string> { static std::string Get() { return "String"; } };
template <> struct StatTypeName<KavroUtils::DateTime> { static std::string Get() { return "DateTime"; } };

// Structured contents are shared (readers get the live object), so the pointer takes the name of
// what it points to.
template <class T>
struct StatTypeName<std::shared_ptr<T>> {
    static std::string Get() { return StatTypeName<std::remove_cv_t<T>>::Get(); }
};

template <class T>
std::string TypeNameOf() {
    return StatTypeName<std::remove_cvref_t<T>>::Get();
}

} // namespace Tovarel::Plugins::TovStats::Models
