#include "platform/graphics/ParticleWorld.h"

#include <algorithm>
#include <memory>

#include "platform/core/Time.h"
#include "platform/graphics/ParticleSystem.h"

namespace Platform {

namespace {
// Keeps the effects' stream apart from the game's, which draws from the same seed.
constexpr uint64_t StreamSalt = 0xA0761D6478BD642Full;
// Enough for the effects of a busy fight; beyond it buffers are freed as before.
constexpr size_t MaxSpareBuffers = 64;
} // namespace

ParticleWorld::ParticleWorld() : _state((Engine::Current() ? Engine::Current()->Options().seed : 1) ^ StreamSalt) {}

float ParticleWorld::NextFloat() {
    // splitmix64; the top 24 bits make an exact float in [0, 1).
    uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
}

void ParticleWorld::Register(ParticleSystem* system) {
    if (!system) return;
    if (system->_worldSlot < _systems.size() && _systems[system->_worldSlot] == system) return;
    system->_worldSlot = _systems.size();
    _systems.push_back(system);
    ++_live;
}

void ParticleWorld::Unregister(ParticleSystem* system) {
    if (!system || system->_worldSlot >= _systems.size() || _systems[system->_worldSlot] != system) return;
    _systems[system->_worldSlot] = nullptr;
    system->_worldSlot = ParticleSystem::NoSlot;
    --_live;
    _holes = true;
}

std::vector<Particle> ParticleWorld::TakeBuffer(size_t capacity) {
    for (size_t i = _spare.size(); i-- > 0;) {
        if (_spare[i].size() != capacity) continue;
        std::vector<Particle> buffer = std::move(_spare[i]);
        _spare[i] = std::move(_spare.back());
        _spare.pop_back();
        return buffer;
    }
    return std::vector<Particle>(capacity);
}

void ParticleWorld::GiveBack(std::vector<Particle>&& buffer) {
    if (buffer.empty() || _spare.size() >= MaxSpareBuffers) return;
    _spare.push_back(std::move(buffer));
}

void ParticleWorld::OnAfterUpdate() {
    const float dt = Time::DeltaTime();
    if (_holes) {
        _holes = false;
        size_t kept = 0;
        for (ParticleSystem* s : _systems) {
            if (!s) continue;
            s->_worldSlot = kept;
            _systems[kept++] = s;
        }
        _systems.resize(kept);
    }
    // Simulate calls nothing outside its own system, so the list cannot change underneath.
    for (ParticleSystem* s : _systems) s->Simulate(dt);
}

} // namespace Platform
