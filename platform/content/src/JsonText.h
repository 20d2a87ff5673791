#pragma once
// JSON text as scene files hold it: a strict reader (duplicate keys and absurd nesting are errors,
// with the place they occur) and a diff-friendly writer (one key a line, keys sorted, short
// arrays of plain values on one line).
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace Platform::JsonText {

// False with a message ("invalid JSON at line 3, column 14: ...") when the text is not JSON.
bool Parse(std::string_view text, nlohmann::json& out, std::string& error);

std::string Print(const nlohmann::json& value);

} // namespace Platform::JsonText
