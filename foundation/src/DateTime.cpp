/*
 * Converts between UTC calendar dates and a count of 100 ns ticks starting at 0001-01-01, does
 * clamped arithmetic on that count and prints it as ISO 8601 text. Year, month and day are not
 * stored but worked out from the ticks on each request. Dates go in through DaysFromCivil and come
 * back through CivilFromDays, so the two must keep the same day offsets. The fractional adders
 * share AddScaled, which ends in AddTicks.
 */
#include "foundation/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace KavroUtils {

namespace {

// Days since 0001-01-01 for a proleptic Gregorian date (H. Hinnant's days_from_civil, shifted
// from the Unix epoch to year 1).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, which puts the leap day at the
    // end of the shifted year. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe
    // 135080, hence daysSinceUnix 0 and a result of 719162.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t daysSinceUnix = era * 146097 + static_cast<int64_t>(doe) - 719468;
    return daysSinceUnix + 719162;
}

struct Civil {
    int year;
    int month;
    int day;
};

Civil CivilFromDays(int64_t daysSinceYearOne) {
    const int64_t z = daysSinceYearOne - 719162 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days so that dividing by 365 works. On the last day of an era,
    // doe 146096, the sum is 145999 and gives year 399; without the final term it would be 146000
    // and give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12 to index the table; FromUtc checks it before calling.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Adds a fractional amount of ticks, clamping instead of overflowing.
DateTime AddScaled(DateTime base, double amount, double ticksPerUnit) {
    // NaN compares false with everything, so it would slip past both clamps below and reach an
    // integer cast that is undefined for it.
    if (std::isnan(amount)) return base;
    const double ticks = std::round(amount * ticksPerUnit);
    // A double cannot hold every large tick count exactly, so this is a coarse range check;
    // AddTicks repeats it in integers.
    const double target = static_cast<double>(base.Ticks()) + ticks;
    if (target <= 0.0) return DateTime::MinValue;
    if (target >= static_cast<double>(DateTime::MaxTicks)) return DateTime::MaxValue;
    return base.AddTicks(static_cast<int64_t>(ticks));
}

} // namespace

std::optional<DateTime> DateTime::FromUtc(int year, int month, int day, int hour, int minute, int second,
                                          int millisecond) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    if (millisecond < 0 || millisecond > 999) return std::nullopt;
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return FromTicks(days * TicksPerDay + hour * TicksPerHour + minute * TicksPerMinute + second * TicksPerSecond +
                     millisecond * TicksPerMillisecond);
}

DateTime DateTime::UtcNow() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return FromTicks(UnixEpochTicks + sinceEpoch / 100);
}

int DateTime::Year() const { return CivilFromDays(_ticks / TicksPerDay).year; }
int DateTime::Month() const { return CivilFromDays(_ticks / TicksPerDay).month; }
int DateTime::Day() const { return CivilFromDays(_ticks / TicksPerDay).day; }

DateTime DateTime::AddTicks(int64_t ticks) const {
    // Compares with the room left, because adding first could overflow int64.
    if (ticks > 0 && ticks > MaxTicks - _ticks) return MaxValue;
    if (ticks < 0 && ticks < -_ticks) return MinValue;
    return FromTicks(_ticks + ticks);
}

DateTime DateTime::AddSeconds(double seconds) const {
    return AddScaled(*this, seconds, static_cast<double>(TicksPerSecond));
}

DateTime DateTime::AddMilliseconds(double milliseconds) const {
    return AddScaled(*this, milliseconds, static_cast<double>(TicksPerMillisecond));
}

std::string DateTime::ToIso8601() const {
    const Civil date = CivilFromDays(_ticks / TicksPerDay);
    char text[48];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.year, date.month, date.day,
                               Hour(), Minute(), Second());
    std::string out(text, static_cast<size_t>(length));
    // Half a second is 5000000 ticks, printed as .5000000 and trimmed to .5; a whole second gets
    // no fraction.
    if (const int64_t fraction = _ticks % TicksPerSecond; fraction != 0) {
        length = std::snprintf(text, sizeof text, ".%07lld", static_cast<long long>(fraction));
        std::string digits(text, static_cast<size_t>(length));
        while (digits.back() == '0') digits.pop_back();
        out += digits;
    }
    out += 'Z';
    return out;
}

} // namespace KavroUtils
