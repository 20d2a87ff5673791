#pragma once
// One measured step of the player's progress ("GameStart", "L001", ...): how many finished runs
// it stands for, their summed running time and their outcome.
#include <cstdint>
#include <string>

#include "service_client/KavStopwatch.h"

namespace KavroGM {

struct PlayerProgress {
    PlayerProgress() = default;
    // Starts measuring at once.
    explicit PlayerProgress(std::string name);

    std::string stepName;
    int32_t stepCount = 0;
    int32_t stepDuration = 0; // whole seconds
    int32_t status = 0;       // 1 success, 0 failure

    // The step name followed by the status: identifies a finished record in the batch.
    std::string Key() const { return stepName + std::to_string(status); }

    void Pause() { _stopwatch.Stop(); }
    void Resume() { _stopwatch.Start(); }
    bool IsRunning() const { return _stopwatch.IsRunning(); }
    // Adds the time measured since the last save (whole seconds, halves to even) and stops.
    void SaveDuration();
    void Finalize(int32_t targetStatus);
    // stepDuration plus the time measured since the last save, without changing either.
    int32_t DurationSoFar() const;

private:
    KavStopwatch _stopwatch;
};

} // namespace KavroGM
