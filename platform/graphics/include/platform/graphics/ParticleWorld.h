#pragma once
// Steps every enabled particle system once per frame, after the routines (so a system played by a
// routine or an Update emits in the same frame). Its random draws come from a generator of its
// own, seeded from the engine's seed: a run is repeatable, and effects do not shift the game's own
// random sequence.
#include <cstdint>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/graphics/ParticleSystem.h"

namespace Platform {

class ParticleWorld final : public EngineSystem {
public:
    static constexpr float Gravity = 9.81f;

    ParticleWorld();

    void OnAfterUpdate() override;
    int Order() const override { return SystemOrder::Particles; }

    void Register(ParticleSystem* system);
    void Unregister(ParticleSystem* system);
    size_t SystemCount() const { return _live; }

    // Uniform in [0, 1).
    float NextFloat();

    // Particle buffers of systems that went away, for the next systems of the same capacity:
    // effects made and destroyed at every shot then allocate none. What a buffer held is never
    // read again (a system reads only the particles it emitted).
    std::vector<Particle> TakeBuffer(size_t capacity);
    void GiveBack(std::vector<Particle>&& buffer);

private:
    // Enable order: the order of the random draws. A system that leaves leaves a null behind (its
    // slot is known, so leaving costs no search); the nulls are squeezed out before the next step.
    std::vector<ParticleSystem*> _systems;
    size_t _live = 0;
    bool _holes = false;
    std::vector<std::vector<Particle>> _spare;
    uint64_t _state;
};

} // namespace Platform
