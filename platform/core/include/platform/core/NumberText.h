#pragma once
// Floating-point numbers to and from text with std::to_chars / std::from_chars semantics: the
// shortest text that reads back to the same value, and reading that takes no leading blanks or
// '+', no hex, and leaves the value untouched on an error. Where the standard library has no
// floating-point <charconv> (the web build's libc++), the C library stands in.
#include <charconv>

namespace Platform {

std::to_chars_result FloatToChars(char* first, char* last, float value);
std::to_chars_result FloatToChars(char* first, char* last, double value);
std::from_chars_result FloatFromChars(const char* first, const char* last, float& value);
std::from_chars_result FloatFromChars(const char* first, const char* last, double& value);


// The C library's stand-in, built everywhere so that it is tested where the standard one runs.
namespace CText {
std::to_chars_result ToChars(char* first, char* last, float value);
std::to_chars_result ToChars(char* first, char* last, double value);
std::from_chars_result FromChars(const char* first, const char* last, float& value);
std::from_chars_result FromChars(const char* first, const char* last, double& value);
} // namespace CText

} // namespace Platform
