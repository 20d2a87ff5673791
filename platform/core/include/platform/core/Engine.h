#pragma once
// The frame loop. Per frame: input, fixed steps (each: FixedUpdate, physics step, contact
// callbacks, fixed-step waits), Update, routines, tweens, LateUpdate, render, end-of-frame
// waits, deferred destruction.
//
// Tests and headless runs drive a virtual clock: engine.Step(1/60.f) runs exactly one frame of
// that length. The window drives the wall clock with RunFrame().
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/RoutineScheduler.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"

namespace Platform {

// An engine service that takes part in the frame (physics, tweens, input, rendering, ...).
class EngineSystem {
public:
    virtual ~EngineSystem() = default;
    virtual void OnFrameStart() {}              // input
    virtual void OnFixedStep(float /*dt*/) {}   // after FixedUpdate: physics step and its callbacks
    virtual void OnAfterUpdate() {}             // after routines: tweens
    virtual void OnLateUpdate() {}              // after LateUpdate
    virtual void OnRender() {}
    virtual void OnEndOfFrame() {}
    virtual void OnShutdown() {}
    // Systems run in ascending order within each phase (input before the UI event system, ...).
    virtual int Order() const { return 0; }
};

struct EngineOptions {
    bool virtualClock = true;
    uint64_t seed = 1;
    float fixedDeltaTime = 0.02f;
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* Current();
    static Engine& Get(); // aborts with a clear message when no engine runs

    Scene& GetScene() { return _scene; }
    RoutineScheduler& Routines() { return _routines; }
    const EngineOptions& Options() const { return _options; }

    // Virtual clock: advances it by dt and runs one frame of that length.
    void Step(float dt);
    // Wall clock (or virtual clock advanced elsewhere): runs one frame of the elapsed time.
    void RunFrame();
    int64_t FrameCount() const { return Time::Current().frameCount; }

    void SetPaused(bool paused);   // OnApplicationPause
    void SetFocused(bool focused); // OnApplicationFocus
    // Asks the loop to end; Shutdown runs the quit callbacks and destroys everything.
    void RequestQuit() { _quitRequested = true; }
    bool QuitRequested() const { return _quitRequested; }
    void Shutdown(bool runQuitCallbacks = true);

    // Adds a service to the frame; services usually add themselves on first use.
    void AddSystem(std::shared_ptr<EngineSystem> system);
    template <class T>
    T* GetSystem() const {
        for (const auto& s : _systems)
            if (auto* t = dynamic_cast<T*>(s.get())) return t;
        for (const auto& s : _pendingSystems)
            if (auto* t = dynamic_cast<T*>(s.get())) return t;
        return nullptr;
    }

    // Process-wide state of services and static classes registers a reset here; it runs when the
    // engine is torn down, so the next engine (the next test) starts clean.
    static void OnReset(std::function<void()> reset);

private:
    void Frame(double rawDelta);
    // Runs one hook of every system; systems added meanwhile join after it.
    template <class F>
    void ForEachSystem(F&& f);
    void InsertSystem(std::shared_ptr<EngineSystem> system);

    EngineOptions _options;
    std::unique_ptr<IClock> _clock;
    VirtualClock* _virtualClock = nullptr;
    double _lastClock = 0;
    double _fixedAccumulator = 0;
    Scene _scene;
    RoutineScheduler _routines;
    std::vector<std::shared_ptr<EngineSystem>> _systems;
    std::vector<std::shared_ptr<EngineSystem>> _pendingSystems;
    int _systemsBusy = 0;
    bool _quitRequested = false;
    bool _shutDown = false;
};

// Shorthands for the current engine's scene.
inline void Destroy(GameObject* object, float delay = 0) { Engine::Get().GetScene().Destroy(object, delay); }
inline void Destroy(Component* component, float delay = 0) { Engine::Get().GetScene().Destroy(component, delay); }

} // namespace Platform
