#pragma once
// Switches the tagged loggers (the program's --debug-log) on or off for one scope and puts the
// switch back as it was when the scope ends, also when an assertion leaves it early.
#include "foundation/KavLog.h"

namespace TestSupport {

class DebugLogSwitch {
public:
    explicit DebugLogSwitch(bool on = true) : _was(KavroLog::KavLog::IsDebugModeOn.exchange(on)) {}
    ~DebugLogSwitch() { KavroLog::KavLog::IsDebugModeOn = _was; }
    DebugLogSwitch(const DebugLogSwitch&) = delete;
    DebugLogSwitch& operator=(const DebugLogSwitch&) = delete;

private:
    bool _was;
};

} // namespace TestSupport
