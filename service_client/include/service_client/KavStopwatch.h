#pragma once
// A stopwatch on the engine's real-time clock (the virtual clock in tests), so measured spans
// follow the frames the engine was stepped through.
#include "platform/core/Time.h"

namespace KavroGM {

class KavStopwatch {
public:
    void Start() {
        if (_running) return;
        _running = true;
        _startedAt = Platform::Time::RealtimeSinceStartup();
    }
    void Stop() {
        if (!_running) return;
        _elapsed += Platform::Time::RealtimeSinceStartup() - _startedAt;
        _running = false;
    }
    void Reset() {
        _elapsed = 0;
        _running = false;
    }
    void Restart() {
        Reset();
        Start();
    }
    bool IsRunning() const { return _running; }
    double ElapsedSeconds() const {
        return _running ? _elapsed + (Platform::Time::RealtimeSinceStartup() - _startedAt) : _elapsed;
    }

private:
    double _elapsed = 0;
    double _startedAt = 0;
    bool _running = false;
};

} // namespace KavroGM
