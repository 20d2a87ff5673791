#include "service_client/KavGmRequestLog.h"

#include "platform/core/Engine.h"

namespace KavroGM {

namespace {
// The requests of this run of the engine, by path.
struct RequestTable {
    std::map<std::string, KavGmRequestLog::Counts> byPath;
};
std::map<std::string, KavGmRequestLog::Counts>& Table() { return Platform::Service<RequestTable>().byPath; }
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
