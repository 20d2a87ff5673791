#pragma once
// Counters and histograms that many threads update without a lock, written out in Prometheus'
// text format (https://prometheus.io/docs/instrumenting/exposition_formats/).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tracker {

class Histogram {
public:
    explicit Histogram(std::vector<double> bounds); // upper bounds, ascending; +Inf is added
    void Observe(double value);
    // NAME_bucket{LABELS,le="…"}, NAME_sum and NAME_count lines; `labels` is "" or `a="b",c="d"`.
    void Write(std::string& out, const std::string& name, const std::string& labels) const;
    uint64_t Count() const { return _count.load(std::memory_order_relaxed); }

private:
    std::vector<double> _bounds;
    std::unique_ptr<std::atomic<uint64_t>[]> _buckets; // one per bound, then +Inf
    std::atomic<uint64_t> _count{0};
    std::atomic<double> _sum{0};
};

// "# HELP" and "# TYPE" lines of one metric.
void MetricHeader(std::string& out, const std::string& name, const char* type, const char* help);
// One sample line: NAME{LABELS} VALUE.
void MetricLine(std::string& out, const std::string& name, const std::string& labels, double value);

} // namespace Tracker
