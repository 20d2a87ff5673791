/*
 * Runs the one engine of the process: it owns the clock, services, systems, routines and scene,
 * and drives them through a frame in a fixed order. RunFrame measures the time since the last
 * frame and hands it to Frame, which updates the shared Time::State and then calls each stage.
 * Systems are kept sorted by their Order, and one added during a pass joins only after it.
 * Shutdown ends the run, and the destructor calls it if nobody has.
 */
#include "platform/core/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Random.h"

namespace Platform {

namespace {
Engine* g_current = nullptr;
} // namespace

Engine::Engine(EngineOptions options) : _options(options) {
    if (g_current) {
        std::fprintf(stderr, "fatal: a second engine was created while one is running\n");
        std::abort();
    }
    g_current = this;
    // Takes over the services made while no engine ran. The Time::State pointer must be fetched
    // after this move, as it belongs to the store.
    _services = std::move(Idle());
    _time = &_services.Get<Time::State>();
    Time::SetFixedDeltaTime(options.fixedDeltaTime);
    Random::InitState(options.seed);
    if (options.virtualClock) {
        auto clock = std::make_unique<VirtualClock>();
        _virtualClock = clock.get();
        _clock = std::move(clock);
    } else {
        _clock = std::make_unique<WallClock>();
    }
    _lastClock = _clock->Now();
}

Engine::~Engine() {
    if (!_shutDown) Shutdown(false);
    // g_current stays set until the end, so destructors run from here can still reach the engine.
    _services.Clear();
    _bySlot.clear();
    _systems.clear();
    _routines.Clear();
    _services.Clear(); // any a system's destructor made again
    g_current = nullptr;
}

Engine* Engine::Current() { return g_current; }

Engine& Engine::Get() {
    if (!g_current) {
        std::fprintf(stderr, "fatal: no engine is running\n");
        std::abort();
    }
    return *g_current;
}

void ServiceStore::Keep(size_t slot, std::unique_ptr<AnyHolder> holder, void* value) {
    if (slot >= _bySlot.size()) _bySlot.resize(slot + 1, nullptr);
    holder->slot = slot;
    _bySlot[slot] = value;
    _services.push_back(std::move(holder));
}

void ServiceStore::Clear() {
    // One at a time, newest first: a service's destructor may still reach an older one.
    while (!_services.empty()) {
        // Taken out of the list, and its slot set to null, before it is destroyed: its destructor
        // may add services, and the loop then clears those too.
        std::unique_ptr<AnyHolder> last = std::move(_services.back());
        _services.pop_back();
        _bySlot[last->slot] = nullptr;
        last.reset();
    }
}

ServiceStore& Engine::Idle() {
    static ServiceStore idle;
    return idle;
}

void Engine::Add(size_t slot, std::shared_ptr<EngineSystem> system) {
    EngineSystem& added = *system;
    if (slot >= _bySlot.size()) _bySlot.resize(slot + 1, nullptr);
    // The first system added for a slot keeps it; later ones still run but are not found through
    // the slot.
    if (!_bySlot[slot]) _bySlot[slot] = &added;
    // Inserting during a pass would invalidate the iterators of the loop in ForEachSystem. OnAdded
    // runs at once either way.
    if (_systemsBusy > 0)
        _pendingSystems.push_back(std::move(system));
    else
        InsertSystem(std::move(system));
    added.OnAdded(*this);
}

template <class F>
void Engine::ForEachSystem(F&& f) {
    ++_systemsBusy;
    for (auto& s : _systems) f(*s);
    // Passes can nest; only the outermost one inserts the waiting systems.
    if (--_systemsBusy == 0 && !_pendingSystems.empty()) {
        auto pending = std::move(_pendingSystems);
        _pendingSystems.clear();
        for (auto& s : pending) InsertSystem(std::move(s));
    }
}

void Engine::InsertSystem(std::shared_ptr<EngineSystem> system) {
    const int order = system->Order();
    // Goes before the first higher order, so equal orders run in the order they were added.
    auto at = std::find_if(_systems.begin(), _systems.end(), [&](const auto& s) { return s->Order() > order; });
    _systems.insert(at, std::move(system));
}

void Engine::Step(float dt) {
    // With a wall clock dt has no effect: the frame takes the time that really passed.
    if (_virtualClock) _virtualClock->Advance(dt);
    RunFrame();
}

void Engine::RunFrame() {
    const double now = _clock->Now();
    const double raw = std::max(0.0, now - _lastClock);
    _lastClock = now;
    Frame(raw);
}

void Engine::Frame(double rawDelta) {
    if (_shutDown) return;
    Time::State& t = *_time;
    t.frameCount++;
    t.realtimeSinceStartup = _clock->Now();
    t.unscaledDeltaTime = static_cast<float>(rawDelta);
    t.unscaledTime += rawDelta;
    // Clamped before scaling: a raw 0.5 s at scale 2 gives 1/3 * 2, about 0.67 s. The unscaled
    // values keep the full 0.5.
    t.deltaTime = static_cast<float>(std::min(rawDelta, static_cast<double>(Time::MaximumDeltaTime)) * t.timeScale);
    t.time += t.deltaTime;

    ForEachSystem([](EngineSystem& s) { s.OnFrameStart(); });
    _scene.RunStarts();

    _fixedAccumulator += t.deltaTime;
    const double fixed = t.fixedDeltaTime;
    int steps = 0;
    // With a step of 0.02, 0.05 s runs two steps and carries 0.01 over. The small tolerance lets a
    // step run when rounding left the sum just short, which can make the rest slightly negative;
    // it is set to 0 below.
    while (_fixedAccumulator + 1e-7 >= fixed && steps < Time::MaximumFixedStepsPerFrame) {
        t.inFixedStep = true;
        _scene.RunFixedUpdate();
        ForEachSystem([&](EngineSystem& s) { s.OnFixedStep(static_cast<float>(fixed)); });
        _routines.ResumeFixedStep();
        t.inFixedStep = false;
        _fixedAccumulator -= fixed;
        ++steps;
    }
    // For example 0.11 s runs three steps of 0.02, leaves 0.05 and keeps only 0.01.
    if (_fixedAccumulator >= fixed) _fixedAccumulator = std::fmod(_fixedAccumulator, fixed); // drop what 3 steps could not catch up
    if (_fixedAccumulator < 0) _fixedAccumulator = 0;

    _scene.RunStarts();
    _scene.RunUpdate();
    _routines.ResumeFrame();
    ForEachSystem([](EngineSystem& s) { s.OnAfterUpdate(); });
    _scene.RunLateUpdate();
    ForEachSystem([](EngineSystem& s) { s.OnLateUpdate(); });
    ForEachSystem([](EngineSystem& s) { s.OnRender(); });
    _routines.ResumeEndOfFrame();
    ForEachSystem([](EngineSystem& s) { s.OnEndOfFrame(); });
    _scene.ProcessDestroys(t.time);
}

void Engine::SetPaused(bool paused) { _scene.BroadcastPause(paused); }
void Engine::SetFocused(bool focused) { _scene.BroadcastFocus(focused); }

void Engine::Shutdown(bool runQuitCallbacks) {
    if (_shutDown) return;
    if (runQuitCallbacks) _scene.BroadcastQuit();
    ForEachSystem([](EngineSystem& s) { s.OnShutdown(); });
    _routines.Clear();
    _scene.DestroyAll();
    // Again, for routines started while the objects were being destroyed.
    _routines.Clear();
    _shutDown = true;
}

} // namespace Platform
