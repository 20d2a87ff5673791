/*
 * Supplies the ways a run can advance time, each behind the same interface. Next gives the length
 * of the coming frame and, in a replay, first feeds in its recorded input; Run then moves the
 * engine and returns the time it was stepped by. Three clocks step the engine by a time they
 * choose, while the last lets the engine measure its own. The factory functions at the end are the
 * only way in, as the classes are local to this file.
 */
#include "FrameClock.h"

#include "Replay.h"

#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"
#include "platform/input/BackButton.h"
#include "platform/input/DeveloperKey.h"
#include "platform/input/Input.h"
#include "platform/os/Http.h"

namespace Roofshot::App {

namespace {

// A virtual clock that waits for the network before each frame: it must not run ahead of it, or
// what the tracker answers, and when, would depend on the machine's load. Requests end by their
// own time-outs, so the wait is bounded.
class SettledStep : public FrameClock {
public:
    explicit SettledStep(int settleMs) : _settleMs(settleMs) {}
    bool Virtual() const override { return true; }
    float Run(Platform::Engine& engine, float dt) override {
        Platform::Http::Settle(_settleMs);
        engine.Step(dt);
        return dt;
    }

private:
    int _settleMs;
};

class FixedStep final : public SettledStep {
public:
    FixedStep(float dt, int settleMs) : SettledStep(settleMs), _dt(dt) {}
    float Next(Platform::Engine&, int64_t) override { return _dt; }

private:
    float _dt;
};

class Replayed final : public SettledStep {
public:
    Replayed(const Replay& replay, int settleMs) : SettledStep(settleMs), _replay(replay) {}

    // Applies what the record says happened before the frame.
    float Next(Platform::Engine& engine, int64_t frame) override {
        // Frames count from 1 and the record from 0, so frame 1 reads entry 0. The index is not
        // checked here: Ended has to be asked first, with the number of frames already run.
        const ReplayFrame& recorded = _replay.frames[static_cast<size_t>(frame - 1)];
        if (recorded.focus) engine.SetFocused(*recorded.focus);
        if (recorded.pause) engine.SetPaused(*recorded.pause);
        if (recorded.size) Platform::Screen::SetResolution(recorded.size->first, recorded.size->second);
        if (recorded.back) Platform::BackButton::Press();
        // This field is a count, so a value of 2 presses the key twice before the frame.
        for (int i = 0; i < recorded.developerKey; ++i) Platform::DeveloperKey::Press();
        for (const Platform::PointerEvent& event : recorded.pointer) Platform::Input::Feed(event);
        return recorded.dt;
    }
    // The run stops where the record stops.
    std::optional<std::string> Ended(int64_t framesRun) const override {
        // With three recorded frames, 0 to 2 frames run means go on and 3 means stop. A record
        // without a reason ends as "quit".
        if (framesRun < static_cast<int64_t>(_replay.frames.size())) return std::nullopt;
        return _replay.exitReason.empty() ? "quit" : _replay.exitReason;
    }

private:
    // Held by reference, so the replay given to ReplayClock must outlive the clock.
    const Replay& _replay;
};

// Steps the engine by measured real time, without waiting for the network as the settled clocks
// do.
class WallStep final : public FrameClock {
public:
    explicit WallStep(std::chrono::steady_clock::time_point start) : _last(start) {}
    bool Virtual() const override { return true; }
    float Next(Platform::Engine&, int64_t) override {
        const auto now = std::chrono::steady_clock::now();
        // Measures from the previous call; the first frame is measured from the start time given
        // to the constructor.
        const float dt = std::chrono::duration<float>(now - _last).count();
        _last = now;
        return dt;
    }
    float Run(Platform::Engine& engine, float dt) override {
        engine.Step(dt);
        return dt;
    }

private:
    std::chrono::steady_clock::time_point _last;
};

class EngineWall final : public FrameClock {
public:
    explicit EngineWall(float nominalDt) : _nominalDt(nominalDt) {}
    bool Virtual() const override { return false; }
    // Only an estimate, since the real length is not known until the engine has run the frame. Run
    // ignores it and returns the measured time, so callers should use that result.
    float Next(Platform::Engine&, int64_t) override { return _nominalDt; }
    float Run(Platform::Engine& engine, float) override {
        engine.RunFrame();
        return Platform::Time::UnscaledDeltaTime();
    }

private:
    float _nominalDt;
};

} // namespace

std::unique_ptr<FrameClock> FixedStepClock(float dt, int settleMs) { return std::make_unique<FixedStep>(dt, settleMs); }
std::unique_ptr<FrameClock> ReplayClock(const Replay& replay, int settleMs) { return std::make_unique<Replayed>(replay, settleMs); }
std::unique_ptr<FrameClock> WallStepClock(std::chrono::steady_clock::time_point start) { return std::make_unique<WallStep>(start); }
std::unique_ptr<FrameClock> EngineWallClock(float nominalDt) { return std::make_unique<EngineWall>(nominalDt); }

} // namespace Roofshot::App
