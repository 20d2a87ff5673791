/*
 * Gives typed, non-throwing access to a parsed JSON value. The accessors test which alternative
 * the variant holds and answer an empty result on a mismatch. The two index operators fall back to
 * one shared null value instead, so lookups can be chained through absent keys without checks in
 * between.
 */
#include "foundation/JsonValue.h"

namespace KavroUtils {

const JsonValue& JsonValue::Null() {
    static const JsonValue null;
    return null;
}

std::optional<bool> JsonValue::AsBool() const {
    if (const auto* v = std::get_if<bool>(&_value)) return *v;
    return std::nullopt;
}

std::optional<int64_t> JsonValue::AsInt64() const {
    if (const auto* v = std::get_if<int64_t>(&_value)) return *v;
    return std::nullopt;
}

std::optional<double> JsonValue::AsDouble() const {
    if (const auto* v = std::get_if<double>(&_value)) return *v;
    return std::nullopt;
}

// Accepts either number type, unlike AsDouble; integers beyond 2^53 may be rounded.
std::optional<double> JsonValue::AsNumber() const {
    if (const auto* v = std::get_if<double>(&_value)) return *v;
    if (const auto* v = std::get_if<int64_t>(&_value)) return static_cast<double>(*v);
    return std::nullopt;
}

JsonValue::StringRef JsonValue::AsString() const& { return StringRef(std::get_if<std::string>(&_value)); }

// Chosen for temporaries: it moves the string out, as a reference into the value would dangle.
std::optional<std::string> JsonValue::AsString() && {
    if (auto* v = std::get_if<std::string>(&_value)) return std::move(*v);
    return std::nullopt;
}

const JsonValue& JsonValue::operator[](std::string_view key) const {
    if (const auto* dict = AsDictionary()) {
        if (auto it = dict->find(key); it != dict->end()) return it->second;
    }
    return Null();
}

const JsonValue& JsonValue::operator[](size_t index) const {
    if (const auto* list = AsList(); list && index < list->size()) return (*list)[index];
    return Null();
}

bool JsonValue::Contains(std::string_view key) const {
    const auto* dict = AsDictionary();
    // Tells a key stored with null from an absent one, which operator[] cannot.
    return dict && dict->find(key) != dict->end();
}

size_t JsonValue::Size() const {
    if (const auto* list = AsList()) return list->size();
    if (const auto* dict = AsDictionary()) return dict->size();
    return 0;
}

} // namespace KavroUtils
