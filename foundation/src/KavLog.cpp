/*
 * Formats log lines with a component name and an optional prefix, then sends them to the matching
 * engine log channel. The four level methods all go through Write, which drops a line when it is
 * below the logger's own level or when the shared debug switch is off.
 */
#include "foundation/KavLog.h"

#include <utility>

#include "platform/core/EngineLog.h"

namespace KavroLog {

KavLog::KavLog(std::string componentName, DebugLevels debugLevel)
    : DebugLevel(debugLevel), _componentName(std::move(componentName)) {}

std::string KavLog::ComponentName() const {
    if (_componentName.empty()) return {};
    return "[" + _componentName + "] ";
}

void KavLog::SetComponentName(std::string name) { _componentName = std::move(name); }

void KavLog::Debug(std::string_view log, std::string_view prefix) const { Write(DebugLevels::Debug, log, prefix); }
void KavLog::Info(std::string_view log, std::string_view prefix) const { Write(DebugLevels::Info, log, prefix); }
void KavLog::Warning(std::string_view log, std::string_view prefix) const { Write(DebugLevels::Warning, log, prefix); }
void KavLog::Error(std::string_view log, std::string_view prefix) const { Write(DebugLevels::Error, log, prefix); }

void KavLog::Write(DebugLevels level, std::string_view log, std::string_view prefix) const {
    // Levels are compared by number, so the enum's order decides what is filtered.
    if (static_cast<int32_t>(DebugLevel) > static_cast<int32_t>(level)) return;
    // The switch also silences errors. Relaxed order is enough for a flag that guards no other
    // data.
    if (!IsDebugModeOn.load(std::memory_order_relaxed)) return;

    std::string line = ComponentName();
    if (!prefix.empty()) {
        line += '[';
        line += prefix;
        line += ']';
    }
    // Component Shop with prefix Buy and text done gives "[Shop] [Buy]: done".
    line += ": ";
    line += log;

    switch (level) {
    case DebugLevels::Debug:
        // The engine log has no debug channel; debug lines stand out on the warning channel.
        Platform::EngineLog::Warning("[DEBUG] " + line);
        break;
    case DebugLevels::Info: Platform::EngineLog::Info(line); break;
    case DebugLevels::Warning: Platform::EngineLog::Warning(line); break;
    default: Platform::EngineLog::Error(line); break;
    }
}

} // namespace KavroLog
