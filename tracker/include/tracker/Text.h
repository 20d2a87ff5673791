#pragma once
// Bytes that came from a client, checked before we keep them and made harmless before they
// appear in a reply or a log line.
#include <cstddef>
#include <string>
#include <string_view>

namespace Tracker {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool ValidUtf8(std::string_view bytes);

// Printable ASCII as it stands, a backslash doubled, every other byte as \xNN, and at most
// `maxBytes` of the input (then "..."): safe in one log line and in any JSON or HTML text.
std::string Printable(std::string_view bytes, size_t maxBytes = 200);

} // namespace Tracker
