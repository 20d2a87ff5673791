/*
 * Turns JSON text into a document tree and a tree back into text. Parse drives nlohmann's SAX
 * parser, whose events land in StrictBuilder: Put and Open place each value through Slot, while a
 * stack of open containers remembers where the next one goes. A callback that returns false stops
 * the parse and leaves its reason in Error(). Print goes the other way, walking the tree
 * recursively in PrintValue and choosing one line or several for each container.
 */
#include "JsonText.h"

#include <vector>

namespace Platform::JsonText {

namespace {

constexpr size_t kMaxDepth = 128;

using json = nlohmann::json;

// Builds the document like nlohmann's own DOM parser, but refuses what that one lets through.
class StrictBuilder {
public:
    explicit StrictBuilder(std::string_view text) : _text(text) {}

    bool null() { return Put(json(nullptr)); }
    bool boolean(bool value) { return Put(json(value)); }
    bool number_integer(json::number_integer_t value) { return Put(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return Put(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return Put(json(value)); }
    bool string(json::string_t& value) { return Put(json(std::move(value))); }
    bool binary(json::binary_t& value) { return Put(json::binary(std::move(value))); }

    bool start_object(std::size_t) { return Open(json::object()); }
    bool key(json::string_t& name) {
        json& object = *_stack.back().value;
        // The first value of a repeated key is already stored when the second key event arrives,
        // so looking into the object is enough. For {"objects": [{"id": 1, "id": 2}]} the message
        // ends in /objects/0, the object that holds the key.
        if (object.contains(name)) {
            _error = "duplicate key \"" + name + "\" at " + Where();
            return false;
        }
        // Kept until the value event arrives; Slot then files the value under it.
        _stack.back().key = std::move(name);
        return true;
    }
    bool end_object() {
        _stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return Open(json::array()); }
    bool end_array() {
        _stack.pop_back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // The library's text reads "[json.exception.parse_error.101] parse error at line 3, column 14: <what>".
        std::string what = ex.what();
        // If "column" is absent, the inner find gives npos, the outer one finds nothing from
        // there, and the text is kept whole.
        const auto colon = what.find(": ", what.find("column"));
        if (colon != std::string::npos) what = what.substr(colon + 2);
        size_t line = 1, column = 1;
        for (size_t i = 0; i + 1 < position && i < _text.size(); ++i) {
            if (_text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        _error = "invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
        return false;
    }

    json& Root() { return _root; }
    const std::string& Error() const { return _error; }

private:
    struct Frame {
        // Points into the tree under _root. It stays valid because only the innermost container
        // receives values, so a parent array cannot reallocate while a child is still open.
        json* value;
        std::string key;
    };

    json* Slot(json value) {
        if (_stack.empty()) {
            _root = std::move(value);
            return &_root;
        }
        Frame& top = _stack.back();
        if (top.value->is_array()) {
            top.value->push_back(std::move(value));
            return &top.value->back();
        }
        json& slot = (*top.value)[top.key];
        slot = std::move(value);
        return &slot;
    }
    bool Put(json value) {
        Slot(std::move(value));
        return true;
    }
    bool Open(json container) {
        // The root container is level 1, so 128 nested containers pass and the 129th is refused
        // before it is stored.
        if (_stack.size() >= kMaxDepth) {
            _error = "nesting deeper than " + std::to_string(kMaxDepth) + " levels at " + Where();
            return false;
        }
        json* slot = Slot(std::move(container));
        _stack.push_back({slot, {}});
        return true;
    }
    // A JSON pointer to the current place, for messages.
    std::string Where() const {
        std::string where;
        // The innermost container is left out, since the frames below it hold the steps that lead
        // to it. For an array the step is size() - 1, because the element being filled has already
        // been appended.
        for (size_t i = 0; i + 1 < _stack.size(); ++i) {
            const Frame& f = _stack[i];
            where += "/" + (f.value->is_array() ? std::to_string(f.value->size() - 1) : f.key);
        }
        return where.empty() ? "/" : where;
    }

    std::string_view _text;
    json _root;
    std::vector<Frame> _stack;
    std::string _error;
};

bool IsPlain(const json& value) { return !value.is_object() && !value.is_array(); }

// Invalid UTF-8 comes out as the replacement character; the default handler would throw.
std::string Scalar(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// {"ref": 3}, {"component": "Weapon", "ref": 4}, {"resource": "Fonts/Title.ttf"}: values, not
// field lists, so they stay on the line of the field that holds them.
bool IsLink(const json& value) {
    if (!value.is_object() || value.empty()) return false;
    for (const auto& [key, item] : value.items())
        if ((key != "ref" && key != "component" && key != "resource") || item.is_object()) return false;
    return true;
}

void PrintValue(const json& value, size_t indent, std::string& out) {
    const std::string pad(indent + 2, ' ');
    // Tested before the general object case, which would spread a link over several lines.
    if (IsLink(value)) {
        std::string line = "{";
        for (const auto& [key, item] : value.items()) {
            if (line.size() > 1) line += ", ";
            line += Scalar(json(key)) + ": ";
            if (item.is_array()) {
                std::string ids = "[";
                for (const auto& id : item) ids += (ids.size() > 1 ? ", " : "") + Scalar(id);
                line += ids + "]";
            } else {
                line += Scalar(item);
            }
        }
        out += line + "}";
        return;
    }
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        size_t i = 0;
        for (const auto& [key, item] : value.items()) {
            out += pad;
            out += Scalar(json(key));
            out += ": ";
            PrintValue(item, indent + 2, out);
            out += ++i < value.size() ? ",\n" : "\n";
        }
        out += std::string(indent, ' ') + "}";
        return;
    }
    if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        // Gives up at the first nested container or once the text passes 72 characters. Bracket
        // and separators count, the indent does not: 24 one-digit numbers take 71 and stay
        // together, 25 take 74 and go one to a line.
        bool inline_ = true;
        std::string line = "[";
        for (const auto& item : value) {
            if (!IsPlain(item)) {
                inline_ = false;
                break;
            }
            if (line.size() > 1) line += ", ";
            line += Scalar(item);
            if (line.size() > 72) {
                inline_ = false;
                break;
            }
        }
        if (inline_) {
            out += line + "]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < value.size(); ++i) {
            out += pad;
            PrintValue(value[i], indent + 2, out);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += std::string(indent, ' ') + "]";
        return;
    }
    out += Scalar(value);
}

} // namespace

bool Parse(std::string_view text, nlohmann::json& out, std::string& error) {
    StrictBuilder builder(text);
    // The last argument is strict mode: anything but white space after the document is an error.
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    if (!ok || !builder.Error().empty()) {
        error = builder.Error().empty() ? "invalid JSON" : builder.Error();
        return false;
    }
    // Assigned only on success, so a failed parse leaves the caller's document as it was.
    out = std::move(builder.Root());
    return true;
}

std::string Print(const nlohmann::json& value) {
    std::string out;
    PrintValue(value, 0, out);
    out += '\n';
    return out;
}

} // namespace Platform::JsonText
