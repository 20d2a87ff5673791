#pragma once
// JSON conversions shared by the structured stats. Elements convert through nlohmann's to_json /
// from_json (found by argument-dependent lookup for records); observable records are held by
// std::shared_ptr, written as the JSON of the record (null for an empty pointer) and read back
// into a fresh record.
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace Plugins::TovStats::Models::Detail {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using Element = T;
};

template <class T>
nlohmann::json ToJson(const T& value) {
    if constexpr (IsSharedPtr<T>::value) {
        if (!value) return nullptr;
        return ToJson(*value);
    } else {
        nlohmann::json json;
        nlohmann::adl_serializer<T>::to_json(json, value);
        return json;
    }
}

// Fills target from json (the record's own from_json); throws nlohmann's errors.
template <class T>
void FromJsonInto(const nlohmann::json& json, T& target) {
    nlohmann::adl_serializer<T>::from_json(json, target);
}

template <class T>
T FromJson(const nlohmann::json& json) {
    if constexpr (IsSharedPtr<T>::value) {
        using Element = typename IsSharedPtr<T>::Element;
        static_assert(std::is_default_constructible_v<Element>, "records are read into a default-constructed object");
        if (json.is_null()) return nullptr;
        auto element = std::make_shared<Element>();
        FromJsonInto(json, *element);
        return element;
    } else {
        return json.get<T>();
    }
}

// Compact text; invalid UTF-8 in strings is replaced rather than failing the whole stat.
inline std::string Dump(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs read over the parsed text; any JSON error becomes std::invalid_argument naming what.
template <class Read>
auto ReadJson(const std::string& what, const std::string& text, Read read) -> decltype(read(nlohmann::json())) {
    try {
        return read(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& e) {
        throw std::invalid_argument(what + ": the text is not valid content: " + e.what());
    }
}

// Stored text that cannot be read: the stat starts with empty content and keeps the text as its
// Current until the content next changes.
void ReportUnreadable(const std::string& what, const std::string& error);

} // namespace Plugins::TovStats::Models::Detail
