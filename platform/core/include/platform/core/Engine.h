#pragma once
// The frame loop. Per frame: input, fixed steps (each: FixedUpdate, physics step, contact
// callbacks, fixed-step waits), Update, routines, tweens, LateUpdate, render, end-of-frame
// waits, deferred destruction.
//
// Tests and headless runs drive a virtual clock: engine.Step(1/60.f) runs exactly one frame of
// that length. The window drives the wall clock with RunFrame().
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/core/RoutineScheduler.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/core/TypeId.h"

namespace Platform {

class Engine;

// Every engine system's place within a frame phase, lowest first: the one table of the frame's
// order (input before the UI event system, tweens before particles, the renderer after all).
// Core knows none of the systems; each system returns its entry from Order().
namespace SystemOrder {
enum : int {
    Input,       // frame start: latches the pointer
    BackButton,  // frame start: raises the queued presses
    UiEvents,    // frame start: replays the latched pointer against the canvases
    Http,        // frame start: collects the finished transfers
    Physics,     // fixed steps: the Bullet step and its callbacks
    Tweens,      // after the routines
    Particles,
    Animators,
    CameraBrain, // after LateUpdate: the main camera follows the live virtual camera
    Render,      // after every other system's render work
};
} // namespace SystemOrder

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
    // Once it has joined the engine (and can be found): adds the systems it works with.
    virtual void OnAdded(Engine& /*engine*/) {}
    // Ascending within each phase; an entry of SystemOrder.
    virtual int Order() const { return 0; }
};

// One object per type, made on first use, destroyed newest first (a destructor may still reach
// an older one). The engine keeps the services of its run in one.
class ServiceStore {
public:
    ServiceStore() = default;
    ServiceStore(ServiceStore&&) = default;
    ServiceStore& operator=(ServiceStore&& other) {
        Clear();
        _services = std::move(other._services);
        _bySlot = std::move(other._bySlot);
        other._bySlot.clear();
        return *this;
    }
    ~ServiceStore() { Clear(); }

    template <class T>
    T& Get() {
        const size_t slot = TypeIds::Of<T>();
        if (slot < _bySlot.size() && _bySlot[slot]) return *static_cast<T*>(_bySlot[slot]);
        auto made = std::make_unique<Holder<T>>();
        T& value = made->value;
        Keep(slot, std::move(made), &value);
        return value;
    }
    template <class T>
    T* Find() const {
        const size_t slot = TypeIds::Of<T>();
        return slot < _bySlot.size() ? static_cast<T*>(_bySlot[slot]) : nullptr;
    }
    bool Empty() const { return _services.empty(); }
    void Clear();

private:
    struct AnyHolder {
        virtual ~AnyHolder() = default;
        size_t slot = 0;
    };
    template <class T>
    struct Holder final : AnyHolder {
        T value{};
    };
    void Keep(size_t slot, std::unique_ptr<AnyHolder> holder, void* value);

    std::vector<std::unique_ptr<AnyHolder>> _services; // in the order made
    std::vector<void*> _bySlot;                         // each service's value, by its type's number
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
    int64_t FrameCount() const { return _time->frameCount; }

    void SetPaused(bool paused);   // OnApplicationPause
    void SetFocused(bool focused); // OnApplicationFocus
    // Asks the loop to end; Shutdown runs the quit callbacks and destroys everything.
    void RequestQuit() { _quitRequested = true; }
    bool QuitRequested() const { return _quitRequested; }
    void Shutdown(bool runQuitCallbacks = true);

    // The engine's system of type T, added on first use (T is default-constructible).
    template <class T>
    T& System() {
        if (T* found = FindSystem<T>()) return *found;
        auto made = std::make_shared<T>();
        T& system = *made;
        AddSystem(std::move(made));
        return system;
    }
    // The engine's system of type T (the first one added), or null: never adds one.
    template <class T>
    T* FindSystem() const {
        const size_t slot = SlotOf<T>();
        return slot < _bySlot.size() ? static_cast<T*>(_bySlot[slot]) : nullptr;
    }
    // Adds a system to the frame. A system added during a phase joins after it, and can be found
    // at once.
    template <class T>
    void AddSystem(std::shared_ptr<T> system) {
        static_assert(std::is_base_of_v<EngineSystem, T>);
        if (system) Add(SlotOf<T>(), std::move(system));
    }

    // State that lives for one run of the engine (a registry, the state behind a static class):
    // the engine's one T, made on first use and destroyed with the engine, newest first, after
    // the scene and its routines are gone. A new engine is a clean run by construction.
    template <class T>
    T& Service() {
        return _services.Get<T>();
    }
    // The engine's T if one was made; never makes one.
    template <class T>
    T* FindService() const {
        return _services.Find<T>();
    }
    // Services used while no engine runs (a static facade set up before the engine starts): the
    // next engine takes them over as its own.
    static ServiceStore& Idle();

private:
    void Frame(double rawDelta);
    // Runs one hook of every system; systems added meanwhile join after it.
    template <class F>
    void ForEachSystem(F&& f);
    void InsertSystem(std::shared_ptr<EngineSystem> system);
    void Add(size_t slot, std::shared_ptr<EngineSystem> system);
    // A system's slot is its class's number.
    template <class T>
    static size_t SlotOf() {
        return TypeIds::Of<T>();
    }

    EngineOptions _options;
    std::unique_ptr<IClock> _clock;
    VirtualClock* _virtualClock = nullptr;
    double _lastClock = 0;
    double _fixedAccumulator = 0;
    Scene _scene;
    RoutineScheduler _routines;
    std::vector<std::shared_ptr<EngineSystem>> _systems;
    std::vector<std::shared_ptr<EngineSystem>> _pendingSystems;
    std::vector<EngineSystem*> _bySlot; // the first system of each type, by SlotOf
    ServiceStore _services;
    Time::State* _time = nullptr; // the run's clock, one of the services
    int _systemsBusy = 0;
    bool _quitRequested = false;
    bool _shutDown = false;
};

// The running engine's system of type T, added on first use.
template <class T>
T& System() {
    return Engine::Get().System<T>();
}
// The running engine's system of type T; null when it has none or no engine runs.
template <class T>
T* FindSystem() {
    Engine* engine = Engine::Current();
    return engine ? engine->FindSystem<T>() : nullptr;
}

// The running engine's service of type T, made on first use; with no engine running, the one
// the next engine takes over.
template <class T>
T& Service() {
    Engine* engine = Engine::Current();
    return engine ? engine->Service<T>() : Engine::Idle().Get<T>();
}
// The service Service<T>() would answer, or null: never makes one.
template <class T>
T* FindService() {
    Engine* engine = Engine::Current();
    return engine ? engine->FindService<T>() : Engine::Idle().Find<T>();
}

// Shorthands for the current engine's scene.
inline void Destroy(GameObject* object, float delay = 0) { Engine::Get().GetScene().Destroy(object, delay); }
inline void Destroy(Component* component, float delay = 0) { Engine::Get().GetScene().Destroy(component, delay); }

} // namespace Platform
