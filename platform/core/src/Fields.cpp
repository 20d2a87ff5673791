/*
 * Turns field values into JSON and back, and reports what went wrong together with the path to it.
 * A FieldSet lists the declared fields of a class and its base sets; ReadRecordFields and
 * WriteRecordFields walk it and let each FieldInfo handle its own value. The codecs and number
 * helpers do the single values, and return false after recording a failure in the context. Callers
 * pass that false straight up, so the first failure ends the whole read or write.
 */
#include "platform/core/Fields.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/NumberText.h"

namespace Platform {

std::string TypeDisplayName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. If it fails, the
    // raw name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// Keeps the first message and the path at that moment; later failures change neither. It returns
// false in every case so that callers can write "return ctx.Fail(...)".
bool FieldContext::Fail(std::string message) {
    if (!_failed) {
        _failed = true;
        _message = std::move(message);
        _failedPath = _path;
    }
    return false;
}

FieldContext::Segment FieldContext::Key(std::string_view name) {
    // The length before the addition goes to the Segment. Key "b" under "a" makes "a.b", at the
    // top just "b"; Index(2) under "a" makes "a[2]".
    const size_t length = _path.size();
    if (!_path.empty()) _path += '.';
    _path += name;
    return Segment(*this, length);
}

FieldContext::Segment FieldContext::Index(size_t index) {
    const size_t length = _path.size();
    _path += '[';
    _path += std::to_string(index);
    _path += ']';
    return Segment(*this, length);
}

std::string ReadContext::Describe(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // The replace handler matters: the text may be invalid UTF-8, and the cut at 40 bytes
        // below can split a character; the default handler would throw on either.
        if (text.size() <= 40) return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return nlohmann::json(text.substr(0, 40)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "...";
    }
    case nlohmann::json::value_t::array:
        return value.size() == 1 ? "an array of 1 item" : "an array of " + std::to_string(value.size()) + " items";
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::binary:
        return "binary data";
    case nlohmann::json::value_t::discarded:
        return "nothing";
    default:
        return value.dump();
    }
}

bool ReadContext::Expected(std::string_view what, const nlohmann::json& got) {
    return Fail("expected " + std::string(what) + ", got " + Describe(got));
}

const FieldInfo* FieldSet::Find(std::string_view name) const {
    for (const auto& f : _fields)
        if (f->Name() == name) return f.get();
    return nullptr;
}

std::string FieldSet::NameList() const {
    if (_fields.empty()) return "none";
    std::string names;
    for (const auto& f : _fields) {
        if (!names.empty()) names += ", ";
        names += '"' + f->Name() + '"';
    }
    return names;
}

// Searches the set's own class, then its bases recursively, so a base counts only if the sets name
// it.
bool FieldSet::Inherits(const std::type_info& type) const {
    if (_owner && *_owner == type) return true;
    for (const auto& base : _bases)
        if (base->Inherits(type)) return true;
    return false;
}

std::vector<const std::type_info*> FieldSet::DeclaredClasses() const {
    std::vector<const std::type_info*> classes;
    // A breadth-first walk: the list grows while it is read, so it goes by index. A base reached
    // along two ways is listed once.
    std::vector<const FieldSet*> pending{this};
    for (size_t i = 0; i < pending.size(); ++i) {
        const FieldSet& set = *pending[i];
        if (set._owner && std::none_of(classes.begin(), classes.end(), [&](const std::type_info* t) { return *t == *set._owner; }))
            classes.push_back(set._owner);
        for (const auto& base : set._bases) pending.push_back(base.get());
    }
    return classes;
}

// An empty or repeated name is logged and dropped, so names within a set are unique and Find has
// one answer.
void FieldSet::AddField(std::unique_ptr<FieldInfo> field) {
    if (field->Name().empty()) {
        EngineLog::Error("A field declaration has an empty name; it is ignored.");
        return;
    }
    if (Find(field->Name())) {
        EngineLog::Error("Field \"" + field->Name() + "\" is declared twice; the second declaration is ignored.");
        return;
    }
    _fields.push_back(std::move(field));
}

namespace Detail {

bool JsonIsNull(const nlohmann::json& value) { return value.is_null(); }
bool JsonIsArray(const nlohmann::json& value) { return value.is_array(); }
bool JsonIsEmpty(const nlohmann::json& value) { return value.empty(); }
size_t JsonSize(const nlohmann::json& value) { return value.size(); }
// Not bounds-checked: the index must be below JsonSize.
const nlohmann::json& JsonElement(const nlohmann::json& array, size_t index) { return array[index]; }
// Points into the given value, so it is good only while that value lives unchanged; null if it is
// not a string.
const std::string* JsonText(const nlohmann::json& value) {
    return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}
void JsonSetNull(nlohmann::json& out) { out = nullptr; }
void JsonSetText(nlohmann::json& out, std::string_view text) { out = std::string(text); }
void JsonSetInteger(nlohmann::json& out, int64_t value) { out = value; }
void JsonSetUnsigned(nlohmann::json& out, uint64_t value) { out = value; }
void JsonSetArray(nlohmann::json& out) { out = nlohmann::json::array(); }
nlohmann::json& JsonAppend(nlohmann::json& array) {
    // Appends a null for the caller to fill in. The returned reference may dangle after the next
    // append to the same array.
    array.push_back(nullptr);
    return array.back();
}
void JsonSetFloat(nlohmann::json& out, float value) { out = FloatToJson(value); }
void JsonSetDouble(nlohmann::json& out, double value) { out = DoubleToJson(value); }

bool WritesEqual(const void* reference, bool (*write)(const void*, nlohmann::json&, WriteContext&),
                 const nlohmann::json& written) {
    // A context of its own keeps a failure to write the reference away from the caller's; such a
    // failure counts as "not equal".
    DefaultWriteContext ctx;
    nlohmann::json expected;
    if (!write(reference, expected, ctx)) return false;
    return expected == written;
}

// Only keys present in the object are read, so fields it leaves out keep their values. A failure
// stops at once, with the fields read before it already changed.
bool ReadRecordFields(const nlohmann::json& in, const FieldSet& fields, void* value, ReadContext& ctx) {
    if (!in.is_object()) return ctx.Expected("an object", in);
    for (const auto& [key, item] : in.items()) {
        const FieldInfo* field = fields.Find(key);
        // Entered before the check for an unknown field, so that the error's path names the
        // offending key.
        auto segment = ctx.Key(key);
        if (!field) return ctx.Fail("unknown field (known: " + fields.NameList() + ")");
        if (!field->Read(item, value, ctx)) return false;
    }
    return true;
}

// Writes only the fields that report a change against base, so an object with no changes gives {}.
bool WriteRecordFields(const FieldSet& fields, const void* value, const void* base, nlohmann::json& out,
                       WriteContext& ctx) {
    out = nlohmann::json::object();
    for (size_t i = 0; i < fields.Count(); ++i) {
        auto segment = ctx.Key(fields[i].Name());
        nlohmann::json item;
        bool changed = false;
        if (!fields[i].Write(value, base, item, changed, ctx)) return false;
        if (changed) out[fields[i].Name()] = std::move(item);
    }
    return true;
}

// Sets value only on success. The limit is checked on the double, before a caller narrows it.
bool ReadFloating(const nlohmann::json& in, double max, double& value, ReadContext& ctx) {
    if (!in.is_number()) return ctx.Expected("a number", in);
    const double d = in.get<double>();
    if (!std::isfinite(d)) return ctx.Fail("expected a finite number");
    if (std::abs(d) > max) return ctx.Fail("number " + in.dump() + " is out of range");
    value = d;
    return true;
}

// NaN and infinity fail the test below and are returned as they are.
nlohmann::json DoubleToJson(double value) {
    // Whole numbers read better without ".0" ([0, 1, 0]); below 2^53 they are exact either way.
    if (value == std::trunc(value) && std::abs(value) < 9007199254740992.0) return static_cast<int64_t>(value);
    return value;
}

// A whole number below 2^24, where a float holds every integer, is written as an integer. Others
// go through their text: widening 0.1f directly gives 0.10000000149..., while reading back the
// text "0.1" gives the double 0.1. The plain widened value is the starting point.
nlohmann::json FloatToJson(float value) {
    if (value == std::trunc(value) && std::abs(value) < 16777216.0f) return static_cast<int64_t>(value);
    char buffer[64];
    const auto written = FloatToChars(buffer, buffer + sizeof buffer, value);
    double shortest = static_cast<double>(value);
    FloatFromChars(buffer, written.ptr, shortest);
    return shortest;
}

// Returns sign and magnitude apart, so one function covers both the signed and the unsigned 64-bit
// range: -5 gives negative and 5. Both are set only on success.
bool ReadInteger(const nlohmann::json& in, int64_t min, uint64_t max, bool& negative, uint64_t& magnitude,
                 ReadContext& ctx) {
    auto range = [&] { return "an integer from " + std::to_string(min) + " to " + std::to_string(max); };
    // Must come first: is_number_integer is also true for unsigned values, and those above the
    // int64_t maximum would not survive get<int64_t>.
    if (in.is_number_unsigned()) {
        const uint64_t u = in.get<uint64_t>();
        if (u > max) return ctx.Expected(range(), in);
        negative = false;
        magnitude = u;
        return true;
    }
    if (in.is_number_integer()) {
        const int64_t i = in.get<int64_t>();
        if (i < min || (i > 0 && static_cast<uint64_t>(i) > max)) return ctx.Expected(range(), in);
        negative = i < 0;
        // Negated as unsigned, because -i would overflow for the lowest int64_t; this way it gives
        // 2^63.
        magnitude = negative ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
        return true;
    }
    if (in.is_number_float()) {
        // 3.0 is an integer; beyond 2^53 a float says nothing exact.
        const double d = in.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d)) return ctx.Expected("an integer", in);
        // The 2^53 limit also makes the cast below well defined, and covers a max that rounds up
        // when turned into a double.
        if (std::abs(d) >= 9007199254740992.0 || d < static_cast<double>(min) || d > static_cast<double>(max))
            return ctx.Expected(range(), in);
        const auto i = static_cast<int64_t>(d);
        negative = i < 0;
        magnitude = negative ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
        return true;
    }
    return ctx.Expected("an integer", in);
}

std::string VectorShape(size_t length, bool integers) {
    return "an array of " + std::to_string(length) + (integers ? " integers" : " numbers");
}

glm::vec3 EulerForFile(const glm::quat& rotation) {
    glm::vec3 e = EulerFromQuaternion(rotation);
    for (int i = 0; i < 3; ++i) {
        // Four decimals hide the noise of the quaternion conversion. Rounding can reach a full
        // turn: 359.99997 becomes 360, which the next line makes 0 to stay within [0, 360).
        e[i] = static_cast<float>(std::round(static_cast<double>(e[i]) * 10000.0) / 10000.0);
        if (e[i] >= 360.0f) e[i] -= 360.0f;
    }
    return e;
}

} // namespace Detail

namespace {
constexpr const char* kColourShape = "a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a]";

bool ExactByte(float channel, int& byte) {
    // Written as a negated range so that NaN is refused too.
    if (!(channel >= 0.0f && channel <= 1.0f)) return false;
    byte = static_cast<int>(std::lround(channel * 255.0f));
    // True only if the byte gives back the very same float. 128/255 does; 0.5 rounds to 128 but is
    // not 128/255, so it does not.
    return static_cast<float>(byte) / 255.0f == channel;
}
} // namespace

bool FieldCodec<bool>::Read(const nlohmann::json& in, bool& value, ReadContext& ctx) {
    // Strict: 0, 1 and "true" are refused.
    if (!in.is_boolean()) return ctx.Expected("true or false", in);
    value = in.get<bool>();
    return true;
}

bool FieldCodec<bool>::Write(const bool& value, nlohmann::json& out, WriteContext&) {
    out = value;
    return true;
}

bool FieldCodec<std::string>::Read(const nlohmann::json& in, std::string& value, ReadContext& ctx) {
    if (!in.is_string()) return ctx.Expected("a string", in);
    value = in.get<std::string>();
    return true;
}

bool FieldCodec<std::string>::Write(const std::string& value, nlohmann::json& out, WriteContext&) {
    out = value;
    return true;
}

bool FieldCodec<Color>::Read(const nlohmann::json& in, Color& value, ReadContext& ctx) {
    if (in.is_string()) {
        auto parsed = Color::FromHex(in.get_ref<const std::string&>());
        if (!parsed) return ctx.Expected(kColourShape, in);
        value = *parsed;
        return true;
    }
    if (in.is_array() && (in.size() == 3 || in.size() == 4)) {
        // Alpha starts at 1, so an array of three numbers is an opaque colour. Reading into this
        // copy leaves value alone if a channel fails.
        float channels[4] = {0, 0, 0, 1};
        for (size_t i = 0; i < in.size(); ++i) {
            auto segment = ctx.Index(i);
            if (!FieldCodec<float>::Read(in[i], channels[i], ctx)) return false;
        }
        value = Color(channels[0], channels[1], channels[2], channels[3]);
        return true;
    }
    return ctx.Expected(kColourShape, in);
}

// Uses the hex form only when every channel survives it exactly, and an array of numbers
// otherwise, so that saving does not shift a colour: a channel of 0.5 forces the array.
bool FieldCodec<Color>::Write(const Color& value, nlohmann::json& out, WriteContext& ctx) {
    int bytes[4];
    if (ExactByte(value.r, bytes[0]) && ExactByte(value.g, bytes[1]) && ExactByte(value.b, bytes[2]) &&
        ExactByte(value.a, bytes[3])) {
        std::string hex = value.ToHex();
        // Cuts a full alpha off, leaving "#RRGGBB", which is 7 characters.
        if (bytes[3] == 255) hex.resize(7);
        out = hex;
        return true;
    }
    const float channels[4] = {value.r, value.g, value.b, value.a};
    out = nlohmann::json::array();
    for (float c : channels) {
        // JSON has no NaN or infinity, so the write fails; out may then hold the channels before
        // this one.
        if (!std::isfinite(c)) return ctx.Fail("cannot save a colour channel that is not finite");
        out.push_back(Detail::FloatToJson(c));
    }
    return true;
}

} // namespace Platform
