/*
 * Splits elapsed time into consecutive named phases and prints them on one line. Each mark closes
 * the phase that began at the previous mark, taking along the parts reported since then.
 */
#include "PhaseTimes.h"

#include <cstdio>

namespace Roofshot::App {

namespace {
std::string Ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}
} // namespace

void PhaseTimes::Mark(std::string phase) {
    const auto now = std::chrono::steady_clock::now();
    _phases.push_back({std::move(phase), std::chrono::duration<double, std::milli>(now - _last).count(), std::move(_parts)});
    // A moved-from vector has no guaranteed content, so it is emptied before the next phase
    // collects its parts.
    _parts.clear();
    _last = now;
}

void PhaseTimes::Part(std::string name, double ms) { _parts.emplace_back(std::move(name), ms); }

std::string PhaseTimes::Text() const {
    double total = 0;
    for (const Phase& p : _phases) total += p.ms;
    std::string text = _title + " " + Ms(total) + " ms:";
    bool firstShown = true;
    for (const Phase& p : _phases) {
        // Skipped phases still count in the total, so the printed numbers may add up to slightly
        // less.
        if (p.ms < 0.05 && p.parts.empty()) continue; // a step with nothing to do here
        text += (firstShown ? " " : ", ") + p.name + " " + Ms(p.ms);
        firstShown = false;
        for (size_t k = 0; k < p.parts.size(); ++k)
            text += (k ? ", " : " (") + p.parts[k].first + " " + Ms(p.parts[k].second) + (k + 1 == p.parts.size() ? ")" : "");
    }
    return text;
}

} // namespace Roofshot::App
