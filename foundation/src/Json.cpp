/*
 * Parses JSON text into a JsonValue tree in a single forward pass, without throwing on bad
 * grammar. Deserialize hands the text to a Reader, whose ReadValue picks a method by the first
 * character and recurses through arrays and objects. The methods share one cursor, _pos, and each
 * must leave it past what it consumed, even on failure, because recovery starts from there. A bad
 * scalar turns its innermost container into null, while the containers around that one go on
 * reading: [1,[2 3],4] becomes [1,null,4].
 */
#include "foundation/Json.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include "platform/core/NumberText.h"

namespace KavroUtils {

namespace {

// Writes one to four bytes, with the lead byte telling the length and each later byte carrying six
// bits. U+20AC takes the three-byte branch and becomes E2 82 AC. Surrogates must be combined or
// replaced beforehand, as ReadString does.
void AppendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Stands in for a surrogate without its partner, which has no valid UTF-8 form.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Recursive descent over a string_view. Containers deal with their own grammar errors (they turn
// into null and the cursor moves past their closing bracket); a scalar that cannot be read
// answers nullopt and leaves the cursor outside the scalar, so its container can recover.
class Reader {
public:
    // Keeps only a view, so the text must outlive the reader.
    explicit Reader(std::string_view text) : _text(text) {}

    JsonValue ReadDocument() {
        if (_text.substr(0, 3) == "\xEF\xBB\xBF") _pos = 3; // a byte-order mark is not content
        SkipWhitespace();
        if (AtEnd()) return {};
        auto value = ReadValue(0);
        // A top-level scalar that cannot be read has no container to absorb the failure, so it
        // becomes null here. Reading stops after the first value; whatever follows it is not
        // examined.
        return value ? std::move(*value) : JsonValue{};
    }

private:
    bool AtEnd() const { return _pos >= _text.size(); }
    char Peek() const { return _text[_pos]; }

    void SkipWhitespace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++_pos;
    }

    // depth: how many containers enclose this value.
    std::optional<JsonValue> ReadValue(int depth) {
        // Peek does no bounds check, so callers must make sure that the cursor is not at the end.
        const char c = Peek();
        if (c == '{' || c == '[') {
            if (depth >= Json::MaxDepth) {
                // The opening bracket is still unread and will be counted by the skip itself,
                // hence 0 here where Malformed passes 1. The container that is too deep becomes
                // null and its parent carries on.
                SkipToClose(0);
                return JsonValue{};
            }
            return c == '{' ? ReadObject(depth + 1) : ReadArray(depth + 1);
        }
        if (c == '"') {
            auto text = ReadString();
            if (!text) return std::nullopt;
            return JsonValue(std::move(*text));
        }
        if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber();
        if (IsWordChar(c)) return ReadWord();
        return std::nullopt;
    }

    JsonValue ReadArray(int depth) {
        ++_pos; // '['
        JsonValue::List items;
        SkipWhitespace();
        if (!AtEnd() && Peek() == ']') {
            ++_pos;
            return JsonValue(std::move(items));
        }
        while (true) {
            SkipWhitespace();
            if (AtEnd()) return Malformed();
            auto item = ReadValue(depth);
            // Only scalars and stray characters give nullopt; a broken nested container arrives as
            // a null item instead. After a trailing comma, as in [1,], the bracket is no value, so
            // the whole array becomes null.
            if (!item) return Malformed();
            items.push_back(std::move(*item));
            SkipWhitespace();
            if (AtEnd()) return Malformed();
            const char c = Peek();
            if (c == ']') {
                ++_pos;
                return JsonValue(std::move(items));
            }
            if (c != ',') return Malformed();
            ++_pos;
        }
    }

    JsonValue ReadObject(int depth) {
        ++_pos; // '{'
        JsonValue::Dictionary entries;
        SkipWhitespace();
        if (!AtEnd() && Peek() == '}') {
            ++_pos;
            return JsonValue(std::move(entries));
        }
        while (true) {
            SkipWhitespace();
            if (AtEnd() || Peek() != '"') return Malformed();
            auto name = ReadString();
            if (!name) return Malformed();
            SkipWhitespace();
            if (AtEnd() || Peek() != ':') return Malformed();
            ++_pos;
            SkipWhitespace();
            if (AtEnd()) return Malformed();
            auto value = ReadValue(depth);
            if (!value) return Malformed();
            // A repeated name overwrites the earlier entry: {"a":1,"a":2} keeps 2.
            entries.insert_or_assign(std::move(*name), std::move(*value));
            SkipWhitespace();
            if (AtEnd()) return Malformed();
            const char c = Peek();
            if (c == '}') {
                ++_pos;
                return JsonValue(std::move(entries));
            }
            if (c != ',') return Malformed();
            ++_pos;
        }
    }

    // Called inside a broken container: moves past its closing bracket and answers null for it.
    JsonValue Malformed() {
        // The opening bracket of the broken container was already consumed, so one level is open.
        SkipToClose(1);
        return {};
    }

    // Skips brackets (and strings, whose brackets do not count) until `depth` open containers
    // have closed. Iterative, so any nesting is fine here.
    void SkipToClose(int depth) {
        while (!AtEnd()) {
            const char c = _text[_pos++];
            if (c == '"') {
                SkipStringBody();
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                // Only depth is counted, not the kind of bracket, so a ] can also close a {.
                if (--depth <= 0) return;
            }
        }
    }

    // After an opening quote: moves past the closing quote, or to the end of input.
    void SkipStringBody() {
        while (!AtEnd()) {
            const char c = _text[_pos++];
            if (c == '"') return;
            // Steps over the escaped character, so that \" does not end the string.
            if (c == '\\' && !AtEnd()) ++_pos;
        }
    }

    // Reads four hex digits at the cursor; consumes only hex digits, so a short escape never
    // swallows the closing quote.
    std::optional<uint32_t> ReadHex4() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (AtEnd()) return std::nullopt;
            const int digit = HexDigit(Peek());
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<uint32_t>(digit);
            ++_pos;
        }
        return value;
    }

    // A low surrogate escape right at the cursor, consumed only if it is one.
    std::optional<uint32_t> ReadLowSurrogate() {
        if (_text.size() - _pos < 6 || _text[_pos] != '\\' || _text[_pos + 1] != 'u') return std::nullopt;
        const size_t start = _pos;
        _pos += 2;
        auto unit = ReadHex4();
        if (!unit || *unit < 0xDC00 || *unit > 0xDFFF) {
            _pos = start;
            return std::nullopt;
        }
        return unit;
    }

    // On a bad escape it still reads to the closing quote before answering nullopt.
    std::optional<std::string> ReadString() {
        ++_pos; // opening quote
        std::string out;
        bool bad = false;
        while (true) {
            // An unterminated string fails with the cursor at the end of the text, which makes
            // each enclosing container null as well.
            if (AtEnd()) return std::nullopt;
            const char c = _text[_pos++];
            if (c == '"') break;
            if (c != '\\') {
                // Other bytes are copied as they are, so UTF-8 in the input passes through without
                // being checked.
                out += c;
                continue;
            }
            if (AtEnd()) return std::nullopt;
            const char e = _text[_pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = ReadHex4();
                if (!unit) {
                    // The break leaves only the switch; the loop reads on to the closing quote so
                    // that the container's recovery does not start inside the string.
                    bad = true;
                    break;
                }
                uint32_t codePoint = *unit;
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                    auto low = ReadLowSurrogate();
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    codePoint = low ? 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00) : kReplacementCharacter;
                } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
                    codePoint = kReplacementCharacter;
                }
                AppendUtf8(out, codePoint);
                break;
            }
            default: bad = true; break;
            }
        }
        if (bad) return std::nullopt;
        return out;
    }

    JsonValue ReadNumber() {
        const size_t start = _pos;
        bool isDouble = false;
        // Takes the longest run of number characters and leaves judging it to the conversion. A
        // run such as 1-2 is consumed whole, so the cursor still ends up after it.
        while (!AtEnd() && IsNumberChar(Peek())) {
            const char c = Peek();
            if (c == '.' || c == 'e' || c == 'E') isDouble = true;
            ++_pos;
        }
        const char* first = _text.data() + start;
        const char* last = _text.data() + _pos;
        // The spelling decides the type: 1 is stored as int64, while 1.0 and 1e3 are stored as
        // double.
        if (isDouble) {
            double value = 0.0;
            const auto [end, error] = Platform::FloatFromChars(first, last, value);
            if (error != std::errc() || end != last) value = 0.0;
            return JsonValue(value);
        }
        int64_t value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        // Malformed or overflowing integers become 0 rather than failing, so the container
        // survives. For 1-2 the conversion stops at the minus, end differs from last, and the
        // result is 0.
        if (error != std::errc() || end != last) value = 0;
        return JsonValue(value);
    }

    std::optional<JsonValue> ReadWord() {
        const size_t start = _pos;
        while (!AtEnd() && IsWordChar(Peek())) ++_pos;
        // The whole word is compared, with case, so trueish and True are both rejected.
        const std::string_view word = _text.substr(start, _pos - start);
        if (word == "true") return JsonValue(true);
        if (word == "false") return JsonValue(false);
        if (word == "null") return JsonValue(nullptr);
        return std::nullopt;
    }

    std::string_view _text;
    size_t _pos = 0;
};

} // namespace

JsonValue Json::Deserialize(std::optional<std::string_view> json) {
    if (!json) return {};
    return Reader(*json).ReadDocument();
}

} // namespace KavroUtils
