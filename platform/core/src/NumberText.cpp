/*
 * Converts floats and doubles to text and back, reporting results the way std::to_chars and
 * std::from_chars do. The FloatToChars and FloatFromChars overloads use the standard library where
 * it declares floating-point support, else the CText versions, which wrap snprintf, strtof and
 * strtod and narrow what those accept.
 */
#include "platform/core/NumberText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace Platform::CText {

namespace {

template <class T>
T ReadC(const char* text, char** end) {
    // strtof rounds once, straight to float; going through double could round twice and give a
    // neighbouring value.
    if constexpr (sizeof(T) == sizeof(float)) return std::strtof(text, end);
    else return std::strtod(text, end);
}

template <class T>
std::to_chars_result ShortestText(char* first, char* last, T value) {
    char buffer[64];
    int length = 0;
    if (std::isnan(value)) length = std::snprintf(buffer, sizeof buffer, "%s", std::signbit(value) ? "-nan" : "nan");
    else if (std::isinf(value)) length = std::snprintf(buffer, sizeof buffer, "%s", value < 0 ? "-inf" : "inf");
    else {
        // The fewest significant digits that read back to the very same value.
        constexpr int MaxDigits = sizeof(T) == sizeof(float) ? 9 : 17;
        // For 0.25 one digit gives "0.2", which reads back as another value; two digits give
        // "0.25", which matches, so the loop stops there. The last pass, with 9 or 17 digits, is
        // enough for any finite float or double.
        for (int digits = 1; digits <= MaxDigits; ++digits) {
            length = std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
            if (ReadC<T>(buffer, nullptr) == value) break;
        }
    }
    // Either the whole text fits or nothing is written. No terminating zero is added: the returned
    // pointer marks the end.
    if (length < 0 || length > last - first) return {last, std::errc::value_too_large};
    std::memcpy(first, buffer, static_cast<size_t>(length));
    return {first + length, std::errc()};
}

// The word must be given in lower case, since only the input character is lowered.
bool StartsWithNoCase(const char* p, const char* end, const char* word) {
    for (; *word; ++word, ++p)
        if (p == end || std::tolower(static_cast<unsigned char>(*p)) != *word) return false;
    return true;
}

template <class T>
std::from_chars_result ReadText(const char* first, const char* last, T& value) {
    const char* p = first;
    // Only a minus is skipped. A leading space or plus then fails the check below, although strtod
    // itself would take it.
    if (p != last && *p == '-') ++p;
    const bool number = p != last && (std::isdigit(static_cast<unsigned char>(*p)) ||
                                      (*p == '.' && p + 1 != last && std::isdigit(static_cast<unsigned char>(p[1]))));
    if (!number && !StartsWithNoCase(p, last, "inf") && !StartsWithNoCase(p, last, "nan"))
        return {first, std::errc::invalid_argument};
    // The C library reads hex after "0x"; the general format reads the 0 and stops there.
    const bool hex = p + 1 < last && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    // The copy supplies the terminating zero strtod needs and keeps it from reading past last. For
    // "0x1F" only "0" is copied, so the result is 0 with the pointer at the x.
    const std::string text(first, hex ? p + 1 : last);
    char* end = nullptr;
    errno = 0;
    const T read = ReadC<T>(text.c_str(), &end);
    const auto used = end - text.c_str();
    if (used == 0) return {first, std::errc::invalid_argument};
    // ERANGE can also come with a tiny but nonzero result, which is kept. Only overflow to
    // infinity or underflow to zero is an error, and value then stays untouched.
    if (errno == ERANGE && (std::isinf(read) || read == 0)) return {first + used, std::errc::result_out_of_range};
    value = read;
    return {first + used, std::errc()};
}

} // namespace

std::to_chars_result ToChars(char* first, char* last, float value) { return ShortestText(first, last, value); }
std::to_chars_result ToChars(char* first, char* last, double value) { return ShortestText(first, last, value); }
std::from_chars_result FromChars(const char* first, const char* last, float& value) { return ReadText(first, last, value); }
std::from_chars_result FromChars(const char* first, const char* last, double& value) { return ReadText(first, last, value); }

} // namespace Platform::CText

namespace Platform {

namespace {

// The standard library's floating-point <charconv> where it has one, else the stand-in.
template <class T>
std::to_chars_result ToText(char* first, char* last, T value) {
#if defined(__cpp_lib_to_chars)
    return std::to_chars(first, last, value);
#else
    return CText::ToChars(first, last, value);
#endif
}

template <class T>
std::from_chars_result FromText(const char* first, const char* last, T& value) {
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value);
#else
    return CText::FromChars(first, last, value);
#endif
}

} // namespace

std::to_chars_result FloatToChars(char* first, char* last, float value) { return ToText(first, last, value); }
std::to_chars_result FloatToChars(char* first, char* last, double value) { return ToText(first, last, value); }
std::from_chars_result FloatFromChars(const char* first, const char* last, float& value) { return FromText(first, last, value); }
std::from_chars_result FloatFromChars(const char* first, const char* last, double& value) { return FromText(first, last, value); }

} // namespace Platform
