#pragma once
// A UTC point in time as 100-ns ticks since 0001-01-01 00:00:00, the unit the stats store keeps
// on disk. The value range is 0001-01-01 .. 9999-12-31 23:59:59.9999999; anything that would
// leave it is clamped to MinValue/MaxValue, so a corrupt stored tick count still gives a usable
// value instead of an error.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace KavroUtils {

class DateTime {
public:
    static constexpr int64_t TicksPerMillisecond = 10'000;
    static constexpr int64_t TicksPerSecond = 10'000'000;
    static constexpr int64_t TicksPerMinute = 60 * TicksPerSecond;
    static constexpr int64_t TicksPerHour = 60 * TicksPerMinute;
    static constexpr int64_t TicksPerDay = 24 * TicksPerHour;
    static constexpr int64_t MaxTicks = 3'155'378'975'999'999'999; // 9999-12-31 23:59:59.9999999
    static constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000; // 1970-01-01 00:00:00

    static const DateTime MinValue;
    static const DateTime MaxValue;
    static const DateTime UnixEpoch;

    constexpr DateTime() = default; // MinValue

    // Out-of-range tick counts are clamped into [0, MaxTicks].
    static constexpr DateTime FromTicks(int64_t ticks) {
        DateTime value;
        value._ticks = ticks < 0 ? 0 : ticks > MaxTicks ? MaxTicks : ticks;
        return value;
    }
    // Absent when a part is out of range (month 13, 31 February, hour 24, ...).
    static std::optional<DateTime> FromUtc(int year, int month, int day, int hour = 0, int minute = 0,
                                           int second = 0, int millisecond = 0);
    static DateTime UtcNow();

    constexpr int64_t Ticks() const { return _ticks; }

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const { return static_cast<int>(_ticks / TicksPerHour % 24); }
    int Minute() const { return static_cast<int>(_ticks / TicksPerMinute % 60); }
    int Second() const { return static_cast<int>(_ticks / TicksPerSecond % 60); }
    int Millisecond() const { return static_cast<int>(_ticks / TicksPerMillisecond % 1000); }

    // Results past either end of the range are clamped.
    DateTime AddTicks(int64_t ticks) const;
    DateTime AddSeconds(double seconds) const;
    DateTime AddMilliseconds(double milliseconds) const;

    // "2024-03-05T07:08:09Z"; a non-zero sub-second part adds up to 7 digits: "...09.25Z".
    std::string ToIso8601() const;

    friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

private:
    int64_t _ticks = 0;
};

inline constexpr DateTime DateTime::MinValue = DateTime::FromTicks(0);
inline constexpr DateTime DateTime::MaxValue = DateTime::FromTicks(DateTime::MaxTicks);
inline constexpr DateTime DateTime::UnixEpoch = DateTime::FromTicks(DateTime::UnixEpochTicks);

} // namespace KavroUtils
