#pragma once
// Error lines that come again and again (a full disk fails every write, a database that is down
// fails every attempt) are written once, then at most once an interval as "N more like it: ..."
// while they go on, so the log stays readable and small.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Tracker {

class RepeatedLines {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(const std::string& line)>;
    RepeatedLines(std::chrono::milliseconds interval, Sink sink, size_t maxKinds = 1000);
    // `line` is written unless the same line was written less than an interval ago: then it is
    // counted, and written with the count once the interval is over.
    void Write(const std::string& line, Clock::time_point now = Clock::now());
    // The counts whose interval is over (the owner calls this now and then, so the count of a
    // burst that ended is written too).
    void FlushDue(Clock::time_point now = Clock::now());
    // Every count held back, whatever the time (at stop).
    void Flush();

private:
    struct Seen {
        Clock::time_point shown;
        size_t held = 0;
    };
    void Show(const std::string& line, Seen& seen, Clock::time_point now);

    const std::chrono::milliseconds _interval;
    const Sink _sink;
    const size_t _maxKinds;
    std::mutex _mutex;
    std::unordered_map<std::string, Seen> _seen;
};

// The process's error log: one line on stderr, "tracker: " in front, repeats held back for 10 s.
// `line` must be printable already (client bytes through Printable).
void LogError(const std::string& line);
void FlushErrorLog(bool all = false);

} // namespace Tracker
