#pragma once
// Token buckets by key (an address, a device): `rate` requests a second on average, bursts of
// `burst`. Memory stays bounded: idle buckets are dropped when the table grows large.
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Tracker {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    // rate <= 0 switches the limiter off.
    RateLimiter(double rate, double burst, size_t maxKeys = 100000);
    bool Allow(const std::string& key, Clock::time_point now = Clock::now());
    bool Enabled() const { return _rate > 0; }

private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    void Prune(Clock::time_point now);

    const double _rate, _burst;
    const size_t _maxKeys;
    std::mutex _mutex;
    std::unordered_map<std::string, Bucket> _buckets;
};

} // namespace Tracker
