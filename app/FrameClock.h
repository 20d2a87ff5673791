#pragma once
// Where a run's frames get their time, chosen once at start: a fixed step on a virtual clock
// (headless runs), a record's frame times (replays), the measured wall time on a virtual clock
// (a recorded window run, so that its replay steps the very same values), or the engine's own
// wall clock (a window).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Platform {
class Engine;
}

namespace Roofshot::App {

struct Replay;

class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Whether the engine runs on a virtual clock (it must be made with one).
    virtual bool Virtual() const = 0;
    // Before frame `frame` (from 1): applies what comes before it (a record's input) and gives
    // the time the frame will step by.
    virtual float Next(Platform::Engine& engine, int64_t frame) = 0;
    // Runs the frame; its time as the run's outputs take it.
    virtual float Run(Platform::Engine& engine, float dt) = 0;
    // Why the run ends once `framesRun` frames have run, when the clock has no more frames.
    virtual std::optional<std::string> Ended(int64_t framesRun) const {
        (void)framesRun;
        return std::nullopt;
    }
};

// Steps by `dt` seconds; before each frame the network settles (at most settleMs), so that the
// virtual clock never runs ahead of the tracker's replies.
std::unique_ptr<FrameClock> FixedStepClock(float dt, int settleMs);
// The record's frames with their times, input and lifecycle changes; the network settles as
// with the fixed step. The record must outlive the clock.
std::unique_ptr<FrameClock> ReplayClock(const Replay& replay, int settleMs);
// The wall time since the last frame (the first: since `start`) on a virtual clock.
std::unique_ptr<FrameClock> WallStepClock(std::chrono::steady_clock::time_point start);
// The engine's own wall clock; `nominalDt` is what a frame is taken to step by before it runs.
std::unique_ptr<FrameClock> EngineWallClock(float nominalDt);

} // namespace Roofshot::App
