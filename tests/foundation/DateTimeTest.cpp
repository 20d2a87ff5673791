/*
 * Checks a UTC date type that counts 100-nanosecond ticks from the start of year 1, and the
 * helpers that build it from Unix timestamps. Calendar values go in through FromUtc, which refuses
 * impossible dates, while tick counts, additions and timestamps clamp to MinValue or MaxValue. The
 * expected dates are mostly built by the Utc helper, so many checks compare two independent ways
 * to the same instant.
 */
#include "foundation/DateTime.h"
#include "foundation/DateTimeExtensions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using KavroUtils::DateTime;
using KavroUtils::DateTimeExtensions;

namespace {

// Builds an expected date. If FromUtc refuses the fields, the test fails with the date in its
// message and goes on with MinValue, so an empty optional is never dereferenced.
DateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    const auto value = DateTime::FromUtc(y, mo, d, h, mi, s, ms);
    EXPECT_TRUE(value.has_value()) << y << "-" << mo << "-" << d;
    return value.value_or(DateTime::MinValue);
}

TEST(DateTimeExtensions, SecondsTimestamps) {
    // Zero and negative timestamps give MinValue, year 1, and not 1970 or earlier. The first
    // timestamp that counts as a date is 1.
    EXPECT_EQ(DateTimeExtensions::FromUnixSeconds(0), DateTime::MinValue);
    EXPECT_EQ(DateTimeExtensions::FromUnixSeconds(-1), DateTime::MinValue);
    EXPECT_EQ(DateTimeExtensions::FromUnixSeconds(std::numeric_limits<int64_t>::min()), DateTime::MinValue);
    EXPECT_EQ(DateTimeExtensions::FromUnixSeconds(1), Utc(1970, 1, 1, 0, 0, 1));
    EXPECT_EQ(DateTimeExtensions::FromUnixSeconds(1700000000), Utc(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(DateTimeExtensions::FromUnixSeconds(std::numeric_limits<int32_t>::max()), Utc(2038, 1, 19, 3, 14, 7));
    EXPECT_EQ(DateTimeExtensions::FromUnixSeconds(int64_t{1} << 32), Utc(2106, 2, 7, 6, 28, 16)); // past 2038
    EXPECT_EQ(DateTimeExtensions::FromUnixSeconds(std::numeric_limits<int64_t>::max()), DateTime::MaxValue);
}

TEST(DateTimeExtensions, MillisecondTimestamps) {
    EXPECT_EQ(DateTimeExtensions::FromUnixMilliseconds(0), DateTime::MinValue);
    EXPECT_EQ(DateTimeExtensions::FromUnixMilliseconds(-1000), DateTime::MinValue);
    // 1000 ms is the same instant as 1 s, whatever the argument's type.
    EXPECT_EQ(DateTimeExtensions::FromUnixMilliseconds(1000), DateTimeExtensions::FromUnixSeconds(1));
    // One millisecond above zero lands one millisecond after the Unix epoch, so 0 and 1 are more
    // than 1969 years apart in the result.
    EXPECT_EQ(DateTimeExtensions::FromUnixMilliseconds(1).Ticks(), DateTime::UnixEpochTicks + DateTime::TicksPerMillisecond);
    EXPECT_EQ(DateTimeExtensions::FromUnixMilliseconds(1700000000123), Utc(2023, 11, 14, 22, 13, 20, 123));
    // Far past year 9999 clamps instead of wrapping.
    EXPECT_EQ(DateTimeExtensions::FromUnixMilliseconds(std::numeric_limits<int64_t>::max()), DateTime::MaxValue);
}

TEST(DateTimeExtensions, TheOldSpellingsStillChooseTheUnitByType) {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
    // The argument's type alone picks the unit: 32-bit means seconds, 64-bit means milliseconds.
    // Widening a variable therefore changes the result by a factor of 1000 without any error.
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(int32_t{1}), DateTimeExtensions::FromUnixSeconds(1));
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(int64_t{1}), DateTimeExtensions::FromUnixMilliseconds(1));
#pragma clang diagnostic pop
}

TEST(DateTime, CalendarFieldsAndText) {
    struct Case {
        int y, mo, d, h, mi, s, ms;
        std::string iso;
    };
    // The fraction is written without trailing zeros and left out when it is zero: 250 ms becomes
    // ".25", 1 ms becomes ".001", 0 ms adds nothing. The rows also cover a leap day in a century
    // year and both ends of the range.
    const std::vector<Case> cases = {
        {1, 1, 1, 0, 0, 0, 0, "0001-01-01T00:00:00Z"},
        {1970, 1, 1, 0, 0, 0, 0, "1970-01-01T00:00:00Z"},
        {1999, 12, 31, 23, 59, 59, 0, "1999-12-31T23:59:59Z"},
        {2000, 2, 29, 12, 30, 5, 250, "2000-02-29T12:30:05.25Z"},
        {2024, 3, 1, 7, 8, 9, 1, "2024-03-01T07:08:09.001Z"},
        {9999, 12, 31, 23, 59, 59, 999, "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        const DateTime t = Utc(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
        EXPECT_EQ(t.Year(), c.y) << c.iso;
        EXPECT_EQ(t.Month(), c.mo) << c.iso;
        EXPECT_EQ(t.Day(), c.d) << c.iso;
        EXPECT_EQ(t.Hour(), c.h) << c.iso;
        EXPECT_EQ(t.Minute(), c.mi) << c.iso;
        EXPECT_EQ(t.Second(), c.s) << c.iso;
        EXPECT_EQ(t.Millisecond(), c.ms) << c.iso;
        EXPECT_EQ(t.ToIso8601(), c.iso);
        EXPECT_EQ(DateTime::FromTicks(t.Ticks()), t);
    }
}

TEST(DateTime, RangeAndWellKnownTicks) {
    EXPECT_EQ(DateTime::MinValue.Ticks(), 0);
    EXPECT_EQ(DateTime().Ticks(), 0);
    // 719162 days lie between 0001-01-01 and 1970-01-01; times 864000000000 ticks a day this gives
    // the number.
    EXPECT_EQ(Utc(1970, 1, 1).Ticks(), 621355968000000000);
    EXPECT_EQ(DateTime::MaxValue.ToIso8601(), "9999-12-31T23:59:59.9999999Z");
    // A millisecond holds 10000 ticks, so 9999 more after .999 reach the last tick of year 9999.
    EXPECT_EQ(DateTime::MaxValue.Ticks(), Utc(9999, 12, 31, 23, 59, 59, 999).Ticks() + 9999);
    EXPECT_EQ(DateTime::FromTicks(-5), DateTime::MinValue);
    EXPECT_EQ(DateTime::FromTicks(std::numeric_limits<int64_t>::max()), DateTime::MaxValue);
    EXPECT_EQ(DateTime::MaxValue.AddTicks(1), DateTime::MaxValue);
    EXPECT_EQ(DateTime::MinValue.AddTicks(-1), DateTime::MinValue);
    // 1e300 seconds fit no 64-bit tick count, and converting such a double to an integer is
    // undefined in C++. The sum has to be clamped before any such conversion.
    EXPECT_EQ(DateTime::MinValue.AddSeconds(-1e300), DateTime::MinValue);
    EXPECT_EQ(DateTime::MinValue.AddSeconds(1e300), DateTime::MaxValue);
}

TEST(DateTime, RejectsImpossibleDates) {
    // Columns are year, month, day, hour, minute, second. 1900 is no leap year, being divisible by
    // 100 but not by 400. Hour 24 and second 60 are refused, not carried over into the next unit.
    const int bad[][6] = {{2023, 2, 29, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},
                          {2024, 4, 31, 0, 0, 0}, {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, 60},
                          {0, 1, 1, 0, 0, 0},     {10000, 1, 1, 0, 0, 0}};
    for (const auto& b : bad)
        EXPECT_FALSE(DateTime::FromUtc(b[0], b[1], b[2], b[3], b[4], b[5]).has_value()) << b[0] << "-" << b[1] << "-" << b[2];
    // The counterpart to the first row: the same day is accepted in a leap year.
    EXPECT_TRUE(DateTime::FromUtc(2024, 2, 29).has_value());
}

TEST(DateTime, OrdersByInstant) {
    const DateTime a = Utc(2024, 1, 1);
    const DateTime b = a.AddSeconds(0.5);
    EXPECT_LT(a, b);
    // Half a second has to survive as whole ticks, 5000000 of them, and not be rounded to seconds.
    EXPECT_EQ(b.Ticks() - a.Ticks(), DateTime::TicksPerSecond / 2);
    EXPECT_EQ(a.AddMilliseconds(1500), a.AddSeconds(1.5));
    EXPECT_GT(DateTime::UtcNow(), Utc(2020, 1, 1));
}

} // namespace
