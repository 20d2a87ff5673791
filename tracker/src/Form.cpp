/*
 * Parses a URL-encoded body or query into name and value pairs. Parse cuts the text at each '&',
 * then at the first '=', decodes both halves and checks the name before storing the pair. The
 * first problem ends it with no form and a message in `error`, so a caller never gets a partly
 * read form.
 */
#include "tracker/Form.h"

#include "tracker/Text.h"

namespace Tracker {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Decode(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the input: "%4" at the end fails, while "%41" gives 4 *
            // 16 + 1 = 65, 'A'.
            if (i + 2 >= in.size()) return false;
            const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

// A field name is UTF-8 text without control characters.
bool IsName(std::string_view name) {
    // The cast matters where char is signed: bytes of multi-byte UTF-8 would be negative and count
    // as control characters.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return ValidUtf8(name);
}

} // namespace

std::optional<Form> Form::Parse(std::string_view body, const FormLimits& limits, std::string& error) {
    Form form;
    error.clear();
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        // Moved on before the checks below, so that `continue` on an empty pair ("a=1&&b=2") goes
        // to the next one instead of looping forever.
        start = end + 1;
        if (pair.empty()) {
            if (end == body.size()) break;
            continue;
        }
        const size_t eq = pair.find('=');
        std::string name, value;
        // The cut comes before decoding, so an escaped "%26" or "%3D" stays data. Without '=' the
        // whole pair is the name and the value is empty.
        if (!Decode(pair.substr(0, eq), name) ||
            !Decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), value)) {
            error = "malformed form: bad percent escape";
            return std::nullopt;
        }
        if (name.empty()) {
            error = "malformed form: a field without a name";
            return std::nullopt;
        }
        if (name.size() > limits.maxNameBytes) {
            error = "malformed form: field name too long";
            return std::nullopt;
        }
        if (!IsName(name)) {
            error = "malformed form: field name \"" + Printable(name) + "\" is not text";
            return std::nullopt;
        }
        // Names are compared decoded, so "a=1&%61=2" is a repeat. Refusing it leaves Find a single
        // possible answer.
        if (form.Find(name)) {
            // The name goes into the reply escaped: it is the client's bytes.
            error = "malformed form: field \"" + Printable(name) + "\" given twice";
            return std::nullopt;
        }
        if (form._fields.size() >= limits.maxFields) {
            error = "malformed form: too many fields";
            return std::nullopt;
        }
        form._fields.emplace_back(std::move(name), std::move(value));
        if (end == body.size()) break;
    }
    return form;
}

// The pointer leads into the form's own storage, so it must not outlive the form.
const std::string* Form::Find(std::string_view name) const {
    for (const auto& [n, v] : _fields)
        if (n == name) return &v;
    return nullptr;
}

} // namespace Tracker
