// The C-library stand-in for floating-point <charconv> (the web build's) against the standard one.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/core/NumberText.h"

namespace {

// Returns exactly the characters written: result.ptr marks the end, and no terminating zero is
// needed.
template <class T>
std::string CText(T value) {
    char buffer[64];
    const auto result = Platform::CText::ToChars(buffer, buffer + sizeof buffer, value);
    EXPECT_EQ(result.ec, std::errc());
    return std::string(buffer, result.ptr);
}

template <class T>
void ExpectReadsBack(T value) {
    const std::string text = CText(value);
    T read{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), read);
    ASSERT_EQ(result.ec, std::errc()) << text;
    EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
    EXPECT_EQ(read, value) << text;
    // No more digits than the standard's shortest text.
    char buffer[64];
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Counts digits before the exponent only. Without an exponent find_first_of gives npos, and
    // substr then takes the whole text.
    auto digits = [](std::string_view s) {
        const auto e = s.find_first_of("eE");
        size_t n = 0;
        for (char c : s.substr(0, e)) n += c >= '0' && c <= '9';
        return n;
    };
    EXPECT_LE(digits(text), std::max<size_t>(digits(std::string_view(buffer, shortest.ptr - buffer)), 1)) << text;
}

TEST(NumberTextTest, TheShortestTextReadsBackToTheSameValue) {
    // Includes zero, the largest and smallest normal floats, a subnormal, and 16777217, which a
    // float stores as 16777216.
    for (float v : {0.0f, -0.0f, 0.1f, 1.5f, -2.25f, 1e-5f, 123456.0f, 3.4028235e38f, 1.17549435e-38f, 1e-45f, 16777217.0f, 0.3f})
        ExpectReadsBack(v);
    for (double v : {0.1, 1.0 / 3.0, -1e300, 1.7976931348623157e308, 5e-324, 2.0, 123456789.125})
        ExpectReadsBack(v);
}

TEST(NumberTextTest, ReadingAgreesWithTheStandard) {
    // Mixes full matches, partial ones and failures. The standard reader stops "12abc" after 12,
    // "1.5e" after 1.5 and "0x10" after the 0, and it refuses a leading plus or space.
    for (const std::string text : {"1.5", "-0.25", ".5", "5.", "1e3", "1E-3", "12abc", "+1", " 1", "", "-", "abc", "0x10",
                                   "-0x1p3", "1e999", "-1e999", "inf", "-Infinity", "nan", "1.5e", "1e+", "00012.5"}) {
        SCOPED_TRACE(text);
        const char* first = text.data();
        const char* last = first + text.size();
        // Both start at the same 7, so a failed read that must leave its target alone compares
        // equal, and a stray write shows.
        double mine = 7, standard = 7;
        const auto a = Platform::CText::FromChars(first, last, mine);
        const auto b = std::from_chars(first, last, standard);
        EXPECT_EQ(a.ec, b.ec);
        EXPECT_EQ(a.ptr - first, b.ptr - first);
        // NaN is unequal even to itself, so it needs a test of its own.
        if (std::isnan(standard)) EXPECT_TRUE(std::isnan(mine));
        else EXPECT_EQ(mine, standard);
        float myFloat = 7, standardFloat = 7;
        const auto c = Platform::CText::FromChars(first, last, myFloat);
        const auto d = std::from_chars(first, last, standardFloat);
        EXPECT_EQ(c.ec, d.ec);
        EXPECT_EQ(c.ptr - first, d.ptr - first);
        if (!std::isnan(standardFloat)) EXPECT_EQ(myFloat, standardFloat);
    }
}

TEST(NumberTextTest, ATooSmallBufferIsAnError) {
    // Even ".123" takes four characters, so three cannot hold the value.
    char buffer[3];
    EXPECT_EQ(Platform::CText::ToChars(buffer, buffer + sizeof buffer, 0.123f).ec, std::errc::value_too_large);
}

} // namespace
