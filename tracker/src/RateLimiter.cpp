#include "tracker/RateLimiter.h"

#include <algorithm>

namespace Tracker {

RateLimiter::RateLimiter(double rate, double burst, size_t maxKeys)
    : _rate(rate), _burst(std::max(burst, 1.0)), _maxKeys(maxKeys) {}

bool RateLimiter::Allow(const std::string& key, Clock::time_point now) {
    if (_rate <= 0) return true;
    std::lock_guard lock(_mutex);
    auto it = _buckets.find(key);
    if (it == _buckets.end()) {
        if (_buckets.size() >= _maxKeys) Prune(now);
        it = _buckets.emplace(key, Bucket{_burst, now}).first;
    }
    Bucket& b = it->second;
    const double seconds = std::chrono::duration<double>(now - b.last).count();
    b.tokens = std::min(_burst, b.tokens + std::max(0.0, seconds) * _rate);
    b.last = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

void RateLimiter::Prune(Clock::time_point now) {
    // A bucket that would be full again carries no state worth keeping.
    const double refill = _burst / _rate;
    for (auto it = _buckets.begin(); it != _buckets.end();) {
        if (std::chrono::duration<double>(now - it->second.last).count() >= refill) it = _buckets.erase(it);
        else ++it;
    }
    // Under a flood of fresh keys everything is recent; start over rather than grow.
    if (_buckets.size() >= _maxKeys) _buckets.clear();
}

} // namespace Tracker
