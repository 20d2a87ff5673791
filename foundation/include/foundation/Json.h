#pragma once
// The service layer's tolerant JSON reader: turns server answers and cached text into a plain
// JsonValue tree and never throws.
//
//   object  -> Dictionary (a repeated name keeps its last value)
//   array   -> List, in document order
//   string  -> string, escapes resolved (\uXXXX and surrogate pairs become UTF-8; a lone
//              surrogate becomes U+FFFD)
//   number  -> with '.', 'e' or 'E': double; otherwise a 64-bit signed integer. A number that
//              does not parse (out of range, "1.2.3", "--1") reads as 0 of its kind. An exponent
//              makes a double even without '.', so "1e3" is 1000.0 rather than an unparsable
//              integer.
//   true/false -> bool, null -> null
//
// Absent or empty input gives null. An object or array that breaks the grammar (missing ':' or
// ',', a bad escape, an unknown word, end of input) becomes null in its place and reading goes on
// after its closing bracket, so one bad entry does not lose its neighbours. Containers nested
// deeper than MaxDepth are read as null the same way, which keeps hostile input off the stack.
// Text after the first complete value is ignored.
#include <optional>
#include <string_view>

#include "foundation/JsonValue.h"

namespace KavroUtils {

class Json {
public:
    Json() = delete;

    static constexpr int MaxDepth = 256;

    static JsonValue Deserialize(std::optional<std::string_view> json);
};

} // namespace KavroUtils
