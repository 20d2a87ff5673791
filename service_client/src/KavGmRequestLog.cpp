/*
 * Tallies requests per path in one process-wide map, which an engine reset empties; ByPath hands
 * out that live map, not a copy.
 */
#include "service_client/KavGmRequestLog.h"

#include "platform/core/Engine.h"

namespace KavroGM {

namespace {
std::map<std::string, KavGmRequestLog::Counts>& Table() {
    static auto* table = [] {
        auto* t = new std::map<std::string, KavGmRequestLog::Counts>();
        Platform::Engine::OnReset([t] { t->clear(); });
        return t;
    }();
    return *table;
}
} // namespace

void KavGmRequestLog::Sent(const std::string& path, bool retry) {
    Counts& c = Table()[path];
    ++c.sent;
    // A retry counts in both fields: one first send and one retry give sent 2, retried 1.
    if (retry) ++c.retried;
}

void KavGmRequestLog::Failed(const std::string& path) { ++Table()[path].failed; }

const std::map<std::string, KavGmRequestLog::Counts>& KavGmRequestLog::ByPath() { return Table(); }

} // namespace KavroGM
