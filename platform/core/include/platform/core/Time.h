#pragma once
// The frame clock as components see it. The engine fills it in at the start of each frame; the
// state is the running engine's (a new engine starts at frame 0, time 0, time scale 1).
#include <chrono>
#include <cstdint>

namespace Platform {

class Time {
public:
    static float DeltaTime();          // scaled, clamped; the fixed step inside FixedUpdate
    static float UnscaledDeltaTime();
    static float FixedDeltaTime();
    static void SetFixedDeltaTime(float seconds);
    static float TimeScale();
    static void SetTimeScale(float scale);
    static float GameTime();           // scaled seconds since start ("time")
    static float UnscaledTime();
    static double RealtimeSinceStartup();
    static int64_t FrameCount();
    static bool InFixedTimeStep();

    static constexpr float MaximumDeltaTime = 1.0f / 3.0f;
    static constexpr int MaximumFixedStepsPerFrame = 3;

    struct State {
        float deltaTime = 0;
        float unscaledDeltaTime = 0;
        float fixedDeltaTime = 0.02f;
        float timeScale = 1;
        double time = 0;
        double unscaledTime = 0;
        double realtimeSinceStartup = 0;
        int64_t frameCount = 0;
        bool inFixedStep = false;
    };
    // The running engine's clock (with no engine, the one the next engine takes over).
    static State& Current();
};

// The one clock the frame loop reads. The window runs on the wall clock; headless runs and tests
// on a virtual clock that only moves when told.
class IClock {
public:
    virtual ~IClock() = default;
    virtual double Now() const = 0; // seconds
};

class WallClock final : public IClock {
public:
    WallClock() : _start(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    }

private:
    std::chrono::steady_clock::time_point _start;
};

class VirtualClock final : public IClock {
public:
    double Now() const override { return _now; }
    void Advance(double seconds) { _now += seconds; }

private:
    double _now = 0;
};

} // namespace Platform
