#pragma once
// Steps every enabled particle system once per frame, after the routines (so a system played by a
// routine or an Update emits in the same frame). Its random draws come from a generator of its
// own, seeded from the engine's seed: a run is repeatable, and effects do not shift the game's own
// random sequence.
#include <cstdint>
#include <vector>

#include "platform/core/Engine.h"

namespace Platform {

class ParticleSystem;

class ParticleWorld final : public EngineSystem {
public:
    static constexpr float Gravity = 9.81f;

    ParticleWorld();

    void OnAfterUpdate() override;
    int Order() const override { return SystemOrder::Particles; }

    void Register(ParticleSystem* system);
    void Unregister(ParticleSystem* system);
    size_t SystemCount() const { return _systems.size(); }

    // Uniform in [0, 1).
    float NextFloat();

private:
    std::vector<ParticleSystem*> _systems; // enable order: the order of the random draws
    uint64_t _state;
};

} // namespace Platform
