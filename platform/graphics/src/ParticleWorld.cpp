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
    if (system && std::find(_systems.begin(), _systems.end(), system) == _systems.end()) _systems.push_back(system);
}

void ParticleWorld::Unregister(ParticleSystem* system) {
    _systems.erase(std::remove(_systems.begin(), _systems.end(), system), _systems.end());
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
    // Simulate calls nothing outside its own system, so the list cannot change underneath.
    for (ParticleSystem* s : _systems) s->Simulate(dt);
}

} // namespace Platform
