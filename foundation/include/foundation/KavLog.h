#pragma once
// Tagged logger of the service layer. Every logger carries a component name and a threshold;
// nothing is written at all unless the process-wide switch IsDebugModeOn is on (the program's
// --debug-log option), so release runs stay quiet whatever thresholds the components chose.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace KavroLog {

enum class DebugLevels : int32_t {
    None = 0,
    Debug = 5,
    Info = 10,
    Warning = 20,
    Exception = 30,
    Error = 40,
    Special = 50,
};

class KavLog {
public:
    // Off when the program starts; while off no logger writes anything.
    static inline std::atomic<bool> IsDebugModeOn{false};

    // The lowest severity this logger writes.
    DebugLevels DebugLevel;

    KavLog(std::string componentName, DebugLevels debugLevel);

    // "" for an unnamed logger, otherwise "[" + name + "] ".
    std::string ComponentName() const;
    // Stores the bare name.
    void SetComponentName(std::string name);

    void Debug(std::string_view log, std::string_view prefix = {}) const;
    void Info(std::string_view log, std::string_view prefix = {}) const;
    void Warning(std::string_view log, std::string_view prefix = {}) const;
    void Error(std::string_view log, std::string_view prefix = {}) const;

private:
    void Write(DebugLevels level, std::string_view log, std::string_view prefix) const;

    std::string _componentName;
};

} // namespace KavroLog
