/*
 * Renders JSON values as text and reads text back as integers, floats and booleans. The number
 * parsers strip blanks and a leading plus, then demand that the whole rest be consumed, so a
 * partial read counts as nothing. ParseInt32 and the string branch of ReadInteger build on
 * ParseInt64, and both float formatters share Shortest.
 */
#include "TextForm.h"

#include <charconv>
#include <cmath>
#include <limits>
#include "platform/core/NumberText.h"

namespace KavroGM::Detail {

namespace {

// Returns a view into the caller's characters, not a copy; text of blanks alone becomes empty.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Works at the width of T: a float 1.1 gives "1.1", whereas widened to double first it would show
// the float's rounding error in extra digits.
template <class T>
std::string Shortest(T value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto result = Platform::FloatToChars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string FormatFloat(float value) { return Shortest(value); }
std::string FormatDouble(double value) { return Shortest(value); }

std::string TextForm(const KavroUtils::JsonValue& value) {
    using KavroUtils::JsonKind;
    switch (value.Kind()) {
    case JsonKind::Null: return "";
    case JsonKind::Bool: return *value.AsBool() ? "True" : "False";
    case JsonKind::Integer: return std::to_string(*value.AsInt64());
    case JsonKind::Double: return FormatDouble(*value.AsDouble());
    case JsonKind::String: return *value.AsString();
    case JsonKind::List: return "List";
    case JsonKind::Dictionary: return "Dictionary";
    }
    return "";
}

std::optional<int64_t> ParseInt64(std::string_view text) {
    text = Trim(text);
    // std::from_chars accepts a minus sign but no plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The error code catches missing digits and overflow; the end pointer catches trailing text,
    // as in "12a", where reading stops after 12.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    // Read at 64 bits and then narrowed, so 3000000000 is seen to exceed 2147483647 and gives
    // nothing instead of wrapping.
    const auto value = ParseInt64(text);
    if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

std::optional<float> ParseFloat(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    float value = 0;
    const auto result = Platform::FloatFromChars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<bool> ParseBool(std::string_view text) {
    text = Trim(text);
    // Only a is folded to lower case, so b must be given in lower case.
    auto equalsIgnoringCase = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
            if (x != b[i]) return false;
        }
        return true;
    };
    if (equalsIgnoringCase(text, "true")) return true;
    if (equalsIgnoringCase(text, "false")) return false;
    return std::nullopt;
}

// A double gives nothing even when whole: 5.0 is refused, and so is the text "5.0", because
// parsing stops at the point.
std::optional<int64_t> ReadInteger(const KavroUtils::JsonValue& value) {
    if (value.IsInteger()) return value.AsInt64();
    if (value.IsString()) return ParseInt64(*value.AsString());
    return std::nullopt;
}

} // namespace KavroGM::Detail
