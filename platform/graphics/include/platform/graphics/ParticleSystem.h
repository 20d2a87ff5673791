#pragma once
// A CPU particle effect: exhaust, smoke, wind, sparks, impacts, trails, confetti. The particle world
// (ParticleWorld.h) steps every enabled system once per frame after the routines; the renderer
// reads the live particles through Particles().
//
// Playback: Play starts emitting from the start of the duration (a playing system keeps playing);
// Stop ends emitting, and the particles already out live on unless asked to clear; Clear removes
// the particles. A non-looping system stops emitting at the end of its duration and stops playing
// once its last particle is gone. "playOnAwake" plays the system each time its object becomes
// active; deactivating the object stops and clears it.
//
// Particles live in the system's local space (they move with the object) or in world space (they
// stay behind, as trails and exhaust do). Storage is allocated once, to main.maxParticles.
#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <span>
#include <vector>

#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Platform {

enum class ParticleSystemStopBehavior { StopEmitting, StopEmittingAndClear };
enum class ParticleSystemSimulationSpace { Local, World };
enum class ParticleSystemShapeType { Cone, Sphere, Box };

constexpr std::array<EnumName<ParticleSystemSimulationSpace>, 2> EnumNames(ParticleSystemSimulationSpace) {
    return {{{ParticleSystemSimulationSpace::Local, "Local"}, {ParticleSystemSimulationSpace::World, "World"}}};
}
constexpr std::array<EnumName<ParticleSystemShapeType>, 3> EnumNames(ParticleSystemShapeType) {
    return {{{ParticleSystemShapeType::Cone, "Cone"},
             {ParticleSystemShapeType::Sphere, "Sphere"},
             {ParticleSystemShapeType::Box, "Box"}}};
}

struct ParticleMainModule {
    float duration = 5.0f; // seconds of one emission cycle
    bool looping = true;
    float startLifetime = 5.0f;
    float startSpeed = 5.0f;
    float startSize = 1.0f;
    Color startColor = Color::White();
    float gravityModifier = 0.0f; // times the world's gravity (9.81 down)
    ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
    float simulationSpeed = 1.0f;
    int maxParticles = 1000;
    bool playOnAwake = true;

    static void DeclareFields(FieldList<ParticleMainModule>& f);
};

// `count` particles at `time` seconds into the cycle, repeated `cycles` times (0: for the rest of
// the cycle) every `interval` seconds.
struct ParticleBurst {
    float time = 0.0f;
    int count = 10;
    int cycles = 1;
    float interval = 0.01f;

    static void DeclareFields(FieldList<ParticleBurst>& f);
};

struct ParticleEmissionModule {
    bool enabled = true;
    float rateOverTime = 10.0f; // particles per second
    std::vector<ParticleBurst> bursts;

    static void DeclareFields(FieldList<ParticleEmissionModule>& f);
};

// Where particles are born and where they head, in the system's axes: a cone opening along +Z
// (from a disc of `radius`, spreading by `angle` degrees), a ball of `radius` (outwards), or a box
// of size `boxSize` (along +Z). Disabled: all from the origin along +Z.
struct ParticleShapeModule {
    bool enabled = true;
    ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
    float angle = 25.0f;
    float radius = 1.0f;
    glm::vec3 boxSize{1.0f};

    static void DeclareFields(FieldList<ParticleShapeModule>& f);
};

// Multiplies the start colour, from `start` at birth to `end` at death.
struct ParticleColorOverLifetime {
    bool enabled = false;
    Color start = Color::White();
    Color end = Color::White().WithAlpha(0.0f);

    static void DeclareFields(FieldList<ParticleColorOverLifetime>& f);
};

// Multiplies the start size, from `start` at birth to `end` at death.
struct ParticleSizeOverLifetime {
    bool enabled = false;
    float start = 1.0f;
    float end = 0.0f;

    static void DeclareFields(FieldList<ParticleSizeOverLifetime>& f);
};

struct Particle {
    glm::vec3 position{0.0f}; // in the simulation space
    glm::vec3 velocity{0.0f};
    float size = 1.0f;        // current, after size over lifetime
    Color color;              // current, after colour over lifetime
    float age = 0.0f;
    float lifetime = 1.0f;
    float startSize = 1.0f;
    Color startColor;
};

class ParticleWorld;

class ParticleSystem : public Component {
public:
    ParticleMainModule main;
    ParticleEmissionModule emission;
    ParticleShapeModule shape;
    ParticleColorOverLifetime colorOverLifetime;
    ParticleSizeOverLifetime sizeOverLifetime;

    static void DeclareFields(FieldList<ParticleSystem>& f);

    ~ParticleSystem() override;

    // withChildren: also the particle systems of active objects below this one.
    void Play(bool withChildren = true);
    void Stop(bool withChildren = true,
              ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
    void Clear(bool withChildren = true);
    // Emits particles now, playing or not (up to the capacity).
    void Emit(int count);

    bool IsPlaying() const { return _playing; }
    bool IsEmitting() const { return _emitting; }
    bool IsAlive() const { return _playing || _count > 0; }
    int ParticleCount() const { return static_cast<int>(_count); }
    // Seconds into the current cycle.
    float PlaybackTime() const { return _time; }

    // The live particles, for the renderer.
    std::span<const Particle> Particles() const { return {_particles.data(), _count}; }
    // Maps particle positions to world space (identity for world-space systems).
    glm::mat4 SimulationToWorld() const;

    // One simulation step of dt seconds (times simulationSpeed); the particle world calls it.
    void Simulate(float dt);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnReuse() override; // empty and stopped at the start of its cycle; the storage stays

private:
    std::vector<ParticleSystem*> WithChildren(bool withChildren);
    void PlayOne();
    void EnsureCapacity();
    void EmitOne(ParticleWorld& world, const glm::mat4& toWorld, const glm::quat& worldRotation);
    void RunEmission(float dt);

    std::vector<Particle> _particles; // sized to the capacity; the first _count are alive
    size_t _count = 0;
    bool _playing = false;
    bool _emitting = false;
    float _time = 0.0f;
    float _rateAccumulator = 0.0f;
    std::vector<int> _burstsDone; // per burst, cycles fired in this loop
    float _spreadAngle = -1.0f; // the cone angle _spread is the tangent of
    float _spread = 0.0f;
    bool _startLooks = true; // every live particle has its start size and colour (no curve applied)
    ParticleWorld* _world = nullptr; // the world it is registered with, while enabled
    friend class ParticleWorld;
    static constexpr size_t NoSlot = static_cast<size_t>(-1);
    size_t _worldSlot = NoSlot; // its place in the world's list
};

} // namespace Platform
