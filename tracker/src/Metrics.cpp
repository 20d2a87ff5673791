/*
 * Counts observations into histogram buckets without a lock and writes metrics in the Prometheus
 * text format. Observe may run on many threads while Write reads the same atomics. Write emits no
 * header, so MetricHeader has to be called before it.
 */
#include "tracker/Metrics.h"

#include <cmath>
#include <cstdio>

namespace Tracker {

// The extra bucket takes values above the last bound. Bounds must ascend, since Observe stops at
// the first one that is not below the value.
Histogram::Histogram(std::vector<double> bounds)
    : _bounds(std::move(bounds)), _buckets(std::make_unique<std::atomic<uint64_t>[]>(_bounds.size() + 1)) {}

void Histogram::Observe(double value) {
    // A bound belongs to its own bucket: with bounds 1 and 5, the value 5 goes to index 1 and 7 to
    // index 2.
    size_t i = 0;
    while (i < _bounds.size() && value > _bounds[i]) ++i;
    _buckets[i].fetch_add(1, std::memory_order_relaxed);
    _count.fetch_add(1, std::memory_order_relaxed);
    _sum.fetch_add(value, std::memory_order_relaxed);
}

namespace {

std::string Number(double v) {
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char text[64];
    // 17 significant digits are enough to read the same double back.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string Joined(const std::string& labels, const std::string& more) {
    return labels.empty() ? more : labels + "," + more;
}

} // namespace

void Histogram::Write(std::string& out, const std::string& name, const std::string& labels) const {
    uint64_t cumulative = 0;
    for (size_t i = 0; i <= _bounds.size(); ++i) {
        // Buckets hold separate counts while the format wants running totals: 2, 3, 1 is written
        // as 2, 5, 6.
        cumulative += _buckets[i].load(std::memory_order_relaxed);
        const std::string le = i < _bounds.size() ? Number(_bounds[i]) : "+Inf";
        MetricLine(out, name + "_bucket", Joined(labels, "le=\"" + le + "\""), static_cast<double>(cumulative));
    }
    MetricLine(out, name + "_sum", labels, _sum.load(std::memory_order_relaxed));
    // The count is the +Inf bucket's, so the lines agree with each other.
    MetricLine(out, name + "_count", labels, static_cast<double>(cumulative));
}

void MetricHeader(std::string& out, const std::string& name, const char* type, const char* help) {
    out += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void MetricLine(std::string& out, const std::string& name, const std::string& labels, double value) {
    out += name;
    if (!labels.empty()) out += "{" + labels + "}";
    out += " " + Number(value) + "\n";
}

} // namespace Tracker
