#pragma once
// Values of the server's JSON as text, and text back to numbers, the way the client reads them:
// every typed read of a server value goes through its text form ("5" and 5 both read as 5).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonValue.h"

namespace KavroGM::Detail {

// Integers in decimal, doubles and floats as the shortest text that reads back ("2", "1.1"),
// booleans "True"/"False", strings as they are, null "", containers a type name.
std::string TextForm(const KavroUtils::JsonValue& value);
std::string FormatFloat(float value);
std::string FormatDouble(double value);

// Surrounding blanks allowed, an optional sign; nothing for anything else or out of range.
std::optional<int32_t> ParseInt32(std::string_view text);
std::optional<int64_t> ParseInt64(std::string_view text);
std::optional<float> ParseFloat(std::string_view text);
// "True"/"False" in any letter case.
std::optional<bool> ParseBool(std::string_view text);

// An integer JSON value, or a text holding one; nothing for other kinds.
std::optional<int64_t> ReadInteger(const KavroUtils::JsonValue& value);

} // namespace KavroGM::Detail
