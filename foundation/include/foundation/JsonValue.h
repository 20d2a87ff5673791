#pragma once
// A plain JSON value tree as Json::Deserialize produces it: null, bool, 64-bit integer, double,
// string, list or dictionary. Reading never throws: the typed accessors answer nothing for the
// wrong kind, and indexing a missing key or index answers a null value.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace KavroUtils {

enum class JsonKind { Null, Bool, Integer, Double, String, List, Dictionary };

class JsonValue {
public:
    using List = std::vector<JsonValue>;
    using Dictionary = std::map<std::string, JsonValue, std::less<>>;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : _value(value) {}
    JsonValue(int value) : _value(static_cast<int64_t>(value)) {}
    JsonValue(int64_t value) : _value(value) {}
    JsonValue(double value) : _value(value) {}
    JsonValue(std::string value) : _value(std::move(value)) {}
    JsonValue(std::string_view value) : _value(std::string(value)) {}
    JsonValue(const char* value) : _value(std::string(value)) {}
    JsonValue(List value) : _value(std::move(value)) {}
    JsonValue(Dictionary value) : _value(std::move(value)) {}

    JsonKind Kind() const { return static_cast<JsonKind>(_value.index()); }
    bool IsNull() const { return Kind() == JsonKind::Null; }
    bool IsBool() const { return Kind() == JsonKind::Bool; }
    bool IsInteger() const { return Kind() == JsonKind::Integer; }
    bool IsDouble() const { return Kind() == JsonKind::Double; }
    bool IsNumber() const { return IsInteger() || IsDouble(); }
    bool IsString() const { return Kind() == JsonKind::String; }
    bool IsList() const { return Kind() == JsonKind::List; }
    bool IsDictionary() const { return Kind() == JsonKind::Dictionary; }

    // Strict by kind: AsInt64 of a double answers nothing. AsNumber takes either number kind.
    std::optional<bool> AsBool() const;
    std::optional<int64_t> AsInt64() const;
    std::optional<double> AsDouble() const;
    std::optional<double> AsNumber() const;
    // The text inside this value, read where it lies: `*v.AsString()` is a reference into v, so it
    // may be iterated or kept as long as v lives. A temporary value hands out its own copy.
    class StringRef;
    StringRef AsString() const&;
    std::optional<std::string> AsString() &&;
    // Containers are handed out by pointer (nullptr for another kind) to avoid copying trees.
    const List* AsList() const { return std::get_if<List>(&_value); }
    List* AsList() { return std::get_if<List>(&_value); }
    const Dictionary* AsDictionary() const { return std::get_if<Dictionary>(&_value); }
    Dictionary* AsDictionary() { return std::get_if<Dictionary>(&_value); }

    // A null value when this is not a dictionary or list, or the key or index is absent.
    const JsonValue& operator[](std::string_view key) const;
    const JsonValue& operator[](size_t index) const;
    bool Contains(std::string_view key) const;
    // Entries of a list or dictionary; 0 for every other kind.
    size_t Size() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b) { return a._value == b._value; }

    static const JsonValue& Null();

private:
    // The order of alternatives matches JsonKind.
    std::variant<std::monostate, bool, int64_t, double, std::string, List, Dictionary> _value;
};

// What AsString answers on a value that lives on: empty, or a reference to its text. Reads like
// an optional string (bool test, *, ->, value, value_or, comparisons with text and nullopt).
class JsonValue::StringRef {
public:
    StringRef() = default;
    explicit StringRef(const std::string* text) : _text(text) {}

    bool has_value() const { return _text != nullptr; }
    explicit operator bool() const { return has_value(); }
    const std::string& operator*() const { return *_text; }
    const std::string* operator->() const { return _text; }
    const std::string& value() const {
        if (!_text) throw std::bad_optional_access();
        return *_text;
    }
    std::string value_or(std::string_view fallback) const { return _text ? *_text : std::string(fallback); }

    friend bool operator==(const StringRef& a, std::nullopt_t) { return !a._text; }
    friend bool operator==(const StringRef& a, std::string_view b) { return a._text && *a._text == b; }
    friend bool operator==(const StringRef& a, const std::string& b) { return a._text && *a._text == b; }
    friend bool operator==(const StringRef& a, const char* b) { return a._text && *a._text == b; }
    friend std::ostream& operator<<(std::ostream& out, const StringRef& a) {
        return a._text ? out << '"' << *a._text << '"' : out << "nullopt";
    }

private:
    const std::string* _text = nullptr;
};

} // namespace KavroUtils
