/*
 * Turns request form fields and members of JSON records into checked values, throwing BadRequest
 * at the first rule broken. Form readers start at Find, which settles absence, and then apply
 * their own limits. Form text and JSON text share CheckedText, so both obey the same byte rules.
 */
#include "RequestFields.h"

#include <charconv>

#include "tracker/Text.h"

namespace Tracker {

std::string CheckedText(std::string_view name, std::string_view value, size_t maxBytes) {
    if (value.size() > maxBytes)
        throw BadRequest{"field \"" + std::string(name) + "\" is longer than " + std::to_string(maxBytes) + " bytes"};
    // Tab and newline are refused too. Without the cast, bytes of 0x80 and up would be negative
    // where char is signed, and accented text would fail here.
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw BadRequest{"field \"" + std::string(name) + "\" holds a control character"};
    if (!ValidUtf8(value)) throw BadRequest{"field \"" + std::string(name) + "\" is not UTF-8 text"};
    return std::string(value);
}

const std::string* Fields::Find(const char* name, bool required) const {
    const std::string* v = _form.Find(name);
    if (!v && required) throw BadRequest{std::string("field \"") + name + "\" is missing"};
    return v;
}

std::optional<std::string> Fields::Text(const char* name, bool required, size_t maxBytes) const {
    const std::string* v = Find(name, required);
    if (!v) return std::nullopt;
    // A maxBytes of 0 selects the configured field limit.
    return CheckedText(name, *v, maxBytes ? maxBytes : _limits.maxFieldBytes);
}

std::string Fields::NonEmptyText(const char* name, size_t maxBytes) const {
    // The dereference relies on required being true: Text then throws instead of returning
    // nullopt.
    std::string text = *Text(name, true, maxBytes);
    if (text.empty()) throw BadRequest{std::string("field \"") + name + "\" is empty"};
    return text;
}

std::optional<int64_t> Fields::Int(const char* name, bool required, int64_t min, int64_t max) const {
    const std::string* v = Find(name, required);
    if (!v) return std::nullopt;
    int64_t out = 0;
    const char* end = v->data() + v->size();
    auto [ptr, ec] = std::from_chars(v->data(), end, out);
    // from_chars skips no spaces and takes no plus sign. "12a" parses as 12 but leaves ptr before
    // end, and a number beyond 64 bits sets ec.
    if (v->empty() || ec != std::errc() || ptr != end)
        throw BadRequest{std::string("field \"") + name + "\" is not a whole number"};
    if (out < min || out > max)
        throw BadRequest{std::string("field \"") + name + "\" is out of range " + std::to_string(min) + ".." + std::to_string(max)};
    return out;
}

Json Fields::JsonValue(const char* name, bool required) const {
    const std::string* v = Find(name, required);
    if (!v) return nullptr;
    if (v->size() > _limits.maxJsonFieldBytes)
        throw BadRequest{std::string("field \"") + name + "\" is longer than " + std::to_string(_limits.maxJsonFieldBytes) + " bytes"};
    // With exceptions off, bad input yields a discarded value. The literal text null parses, so
    // callers see it as they see an absent optional field.
    Json j = Json::parse(*v, nullptr, false);
    if (j.is_discarded()) throw BadRequest{std::string("field \"") + name + "\" is not valid JSON"};
    return j;
}

int64_t JsonInt(const Json& o, const char* field, const char* what, int64_t min, int64_t max) {
    auto it = o.find(field);
    if (it == o.end() || !it->is_number_integer())
        throw BadRequest{std::string(what) + ": \"" + field + "\" must be a whole number"};
    // An unsigned value such as 9223372036854775808 would turn negative in int64_t, so it is
    // capped at INT64_MAX before the range check.
    const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : it->get<int64_t>();
    if (v < min || v > max)
        throw BadRequest{std::string(what) + ": \"" + field + "\" is out of range " + std::to_string(min) + ".." + std::to_string(max)};
    return v;
}

// An absent member and an explicit null both give monostate. Here a maxBytes of 0 is literal and
// admits only empty text.
Value JsonOptionalText(const Json& o, const char* field, const char* what, size_t maxBytes) {
    auto it = o.find(field);
    if (it == o.end() || it->is_null()) return std::monostate{};
    if (!it->is_string()) throw BadRequest{std::string(what) + ": \"" + field + "\" must be a string"};
    return CheckedText(field, it->get_ref<const std::string&>(), maxBytes);
}

Value Opt(const std::optional<std::string>& v) { return v ? Value(*v) : Value(std::monostate{}); }
Value Opt(const std::optional<int64_t>& v) { return v ? Value(*v) : Value(std::monostate{}); }

} // namespace Tracker
