/*
 * Reports unreadable stored text to the engine's error log; the stat itself is not touched here.
 */
#include "stats/StructuredJson.h"

#include "platform/core/EngineLog.h"

namespace Plugins::TovStats::Models::Detail {

void ReportUnreadable(const std::string& what, const std::string& error) {
    Platform::EngineLog::Error("Stored " + what + " could not be read and starts empty: " + error);
}

} // namespace Plugins::TovStats::Models::Detail
