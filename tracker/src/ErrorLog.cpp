/*
 * Thins out repeated log lines. A line's first appearance goes straight to the sink; repeats
 * within the interval are only counted, and the count goes out with the next Write after the
 * interval or with a flush. Write, FlushDue and Flush take the mutex and call Show under it, so
 * the sink runs with the lock held and must not log through the same object. LogError and
 * FlushErrorLog share one instance for the process, which prints to stderr.
 */
#include "tracker/ErrorLog.h"

#include <cstdio>

namespace Tracker {

RepeatedLines::RepeatedLines(std::chrono::milliseconds interval, Sink sink, size_t maxKinds)
    : _interval(interval), _sink(std::move(sink)), _maxKinds(maxKinds) {}

void RepeatedLines::Show(const std::string& line, Seen& seen, Clock::time_point now) {
    _sink(seen.held ? std::to_string(seen.held) + " more like it: " + line : line);
    seen.held = 0;
    seen.shown = now;
}

void RepeatedLines::Write(const std::string& line, Clock::time_point now) {
    std::lock_guard lock(_mutex);
    auto it = _seen.find(line);
    if (it == _seen.end()) {
        // After the clear a line seen before counts as new again, so the table never holds more
        // than _maxKinds lines if that is at least 1.
        if (_seen.size() >= _maxKinds) {
            // Many kinds at once: what is held back goes out now and the table starts afresh.
            for (auto& [text, seen] : _seen)
                if (seen.held) Show(text, seen, now);
            _seen.clear();
        }
        _sink(line);
        _seen.emplace(line, Seen{now, 0});
        return;
    }
    Seen& seen = it->second;
    // The interval runs from the last time the line was shown, not from its last repeat, so a
    // steady stream still surfaces once per interval.
    if (now - seen.shown < _interval) {
        ++seen.held;
        return;
    }
    // With 4 held, this one makes the prefix "5 more like it".
    if (seen.held) ++seen.held; // this one goes out with those held back
    Show(line, seen, now);
}

void RepeatedLines::FlushDue(Clock::time_point now) {
    std::lock_guard lock(_mutex);
    for (auto it = _seen.begin(); it != _seen.end();) {
        if (now - it->second.shown < _interval) {
            ++it;
        } else if (it->second.held) {
            // Show renews the time and zeroes the count, so the entry lives at least one more
            // interval before it can be erased.
            Show(it->first, it->second, now);
            ++it;
        } else {
            it = _seen.erase(it); // quiet for an interval: the next one is news again
        }
    }
}

void RepeatedLines::Flush() {
    std::lock_guard lock(_mutex);
    for (auto& [line, seen] : _seen)
        if (seen.held) Show(line, seen, Clock::now());
}

namespace {

RepeatedLines& ProcessLog() {
    static RepeatedLines log(std::chrono::seconds(10), [](const std::string& line) { std::fprintf(stderr, "tracker: %s\n", line.c_str()); });
    return log;
}

} // namespace

void LogError(const std::string& line) { ProcessLog().Write(line); }

void FlushErrorLog(bool all) {
    if (all) ProcessLog().Flush();
    else ProcessLog().FlushDue();
}

} // namespace Tracker
