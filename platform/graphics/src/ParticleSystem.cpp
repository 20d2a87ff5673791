/*
 * Emits particles and moves them until they die. ParticleWorld calls Simulate on each registered
 * system after the update; it ages and moves the living particles first and then lets RunEmission
 * add new ones through EmitOne, which Emit also uses. `_particles` is sized to the full capacity
 * and only its first `_count` entries are alive. `_emitting` means the emission clock runs, while
 * `_playing` lasts until the final particle is gone. Particles are stored in world or object axes,
 * depending on the simulation space.
 */
#include "platform/graphics/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/graphics/ParticleWorld.h"

namespace Platform {

void ParticleMainModule::DeclareFields(FieldList<ParticleMainModule>& f) {
    f.Add("duration", &ParticleMainModule::duration);
    f.Add("looping", &ParticleMainModule::looping);
    f.Add("startLifetime", &ParticleMainModule::startLifetime);
    f.Add("startSpeed", &ParticleMainModule::startSpeed);
    f.Add("startSize", &ParticleMainModule::startSize);
    f.Add("startColor", &ParticleMainModule::startColor);
    f.Add("gravityModifier", &ParticleMainModule::gravityModifier);
    f.Add("simulationSpace", &ParticleMainModule::simulationSpace);
    f.Add("simulationSpeed", &ParticleMainModule::simulationSpeed);
    f.Add("maxParticles", &ParticleMainModule::maxParticles);
    f.Add("playOnAwake", &ParticleMainModule::playOnAwake);
}

void ParticleBurst::DeclareFields(FieldList<ParticleBurst>& f) {
    f.Add("time", &ParticleBurst::time);
    f.Add("count", &ParticleBurst::count);
    f.Add("cycles", &ParticleBurst::cycles);
    f.Add("interval", &ParticleBurst::interval);
}

void ParticleEmissionModule::DeclareFields(FieldList<ParticleEmissionModule>& f) {
    f.Add("enabled", &ParticleEmissionModule::enabled);
    f.Add("rateOverTime", &ParticleEmissionModule::rateOverTime);
    f.Add("bursts", &ParticleEmissionModule::bursts);
}

void ParticleShapeModule::DeclareFields(FieldList<ParticleShapeModule>& f) {
    f.Add("enabled", &ParticleShapeModule::enabled);
    f.Add("shapeType", &ParticleShapeModule::shapeType);
    f.Add("angle", &ParticleShapeModule::angle);
    f.Add("radius", &ParticleShapeModule::radius);
    f.Add("boxSize", &ParticleShapeModule::boxSize);
}

void ParticleColorOverLifetime::DeclareFields(FieldList<ParticleColorOverLifetime>& f) {
    f.Add("enabled", &ParticleColorOverLifetime::enabled);
    f.Add("start", &ParticleColorOverLifetime::start);
    f.Add("end", &ParticleColorOverLifetime::end);
}

void ParticleSizeOverLifetime::DeclareFields(FieldList<ParticleSizeOverLifetime>& f) {
    f.Add("enabled", &ParticleSizeOverLifetime::enabled);
    f.Add("start", &ParticleSizeOverLifetime::start);
    f.Add("end", &ParticleSizeOverLifetime::end);
}

void ParticleSystem::DeclareFields(FieldList<ParticleSystem>& f) {
    f.Add("main", &ParticleSystem::main);
    f.Add("emission", &ParticleSystem::emission);
    f.Add("shape", &ParticleSystem::shape);
    f.Add("colorOverLifetime", &ParticleSystem::colorOverLifetime);
    f.Add("sizeOverLifetime", &ParticleSystem::sizeOverLifetime);
}

namespace {

constexpr float TwoPi = 6.28318530718f;
// A bound on what a file can ask for, so a typo cannot allocate gigabytes.
constexpr int MaxCapacity = 100000;
// A cycle of no length would never move the emission clock forward.
constexpr float MinDuration = 0.01f;
// Keeps burst times growing: with an interval of 0 and unlimited cycles the burst loop in
// RunEmission would never end.
constexpr float MinBurstInterval = 0.01f;

Color Multiply(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Needed ahead of std::clamp, which lets NaN through because comparisons with NaN are false.
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

} // namespace

// The world is looked up afresh and may be gone by now; if it is there, it gets the buffer back
// for another system to take.
ParticleSystem::~ParticleSystem() {
    if (ParticleWorld* world = FindSystem<ParticleWorld>()) {
        world->Unregister(this);
        world->GiveBack(std::move(_particles));
    }
}

void ParticleSystem::OnEnable() {
    // Set before Play, since EnsureCapacity takes a fresh system's buffer from this world.
    _world = &System<ParticleWorld>();
    _world->Register(this);
    if (main.playOnAwake) Play(false);
}

void ParticleSystem::OnDisable() {
    if (ParticleWorld* world = FindSystem<ParticleWorld>()) world->Unregister(this);
    _world = nullptr;
    _playing = false;
    _emitting = false;
    // Drops the living particles but keeps the buffer, so enabling again at the same capacity
    // allocates nothing.
    _count = 0;
}

void ParticleSystem::OnReuse() {
    _count = 0;
    // Holds for an empty system, as there is no particle whose size or colour could differ from
    // its start values.
    _startLooks = true;
    _playing = _emitting = false;
    _time = 0.0f;
    _rateAccumulator = 0.0f;
    _burstsDone.clear();
}

std::vector<ParticleSystem*> ParticleSystem::WithChildren(bool withChildren) {
    if (!withChildren) return {this};
    std::vector<ParticleSystem*> all = GetGameObject().GetComponentsInChildren<ParticleSystem>(false);
    // The search may come back without this system, yet a call on it must reach it in any case.
    if (std::find(all.begin(), all.end(), this) == all.end()) all.insert(all.begin(), this);
    return all;
}

// Fits the buffer to `maxParticles`, limited to 0..MaxCapacity: -5 gives 0 and 250000 gives
// 100000. It runs from PlayOne and Emit only, so a changed limit takes effect there and not in the
// middle of a simulation step.
void ParticleSystem::EnsureCapacity() {
    const size_t capacity = static_cast<size_t>(std::clamp(main.maxParticles, 0, MaxCapacity));
    if (_particles.size() == capacity) return;
    if (_particles.empty() && _world)
        _particles = _world->TakeBuffer(capacity); // a fresh system, most often an effect just made
    else
        _particles.resize(capacity);
    // After shrinking, the particles past the new end are gone and must not be counted.
    _count = std::min(_count, capacity);
}

void ParticleSystem::Play(bool withChildren) {
    if (!withChildren) { // each enable of a playing-on-awake system comes here: no list
        PlayOne();
        return;
    }
    for (ParticleSystem* s : WithChildren(true)) s->PlayOne();
}

// A system that is already emitting is left alone, so a repeated Play does not restart its cycle.
// After Stop or a finished run the clock, the rate remainder and the bursts start over, while
// particles still alive carry on.
void ParticleSystem::PlayOne() {
    // An inactive effect cannot play; it plays on activation when it plays on awake.
    if (!IsActiveAndEnabled() || _emitting) return;
    EnsureCapacity();
    _playing = true;
    _emitting = true;
    _time = 0.0f;
    _rateAccumulator = 0.0f;
    _burstsDone.assign(emission.bursts.size(), 0);
}

// Without clearing, the living particles fly on to their end, because Simulate goes on while
// `_count` is above 0 even when nothing is playing.
void ParticleSystem::Stop(bool withChildren, ParticleSystemStopBehavior behavior) {
    for (ParticleSystem* s : WithChildren(withChildren)) {
        s->_playing = false;
        s->_emitting = false;
        if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) s->_count = 0;
    }
}

void ParticleSystem::Clear(bool withChildren) {
    for (ParticleSystem* s : WithChildren(withChildren)) s->_count = 0;
}

// World space particles are stored in world coordinates already, so they need no transform and
// stay behind when the object moves; local ones follow it.
glm::mat4 ParticleSystem::SimulationToWorld() const {
    return main.simulationSpace == ParticleSystemSimulationSpace::World ? glm::mat4(1.0f)
                                                                        : GetTransform().LocalToWorldMatrix();
}

// Adds particles at once, whether or not the system is playing. What does not fit is dropped: with
// 100 places and 90 living, Emit(30) adds 10.
void ParticleSystem::Emit(int count) {
    EnsureCapacity();
    const size_t room = _particles.size() - _count;
    // The sign is tested before the cast, which would turn a negative count into a huge one.
    const size_t n = count > 0 ? std::min(static_cast<size_t>(count), room) : 0;
    if (n == 0) return;
    glm::mat4 toWorld(1.0f);
    glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
    if (main.simulationSpace == ParticleSystemSimulationSpace::World) {
        const Transform& t = GetTransform();
        toWorld = t.LocalToWorldMatrix();
        rotation = t.Rotation();
    }
    ParticleWorld& world = _world ? *_world : System<ParticleWorld>();
    for (size_t i = 0; i < n; ++i) EmitOne(world, toWorld, rotation);
}

// Fills the next free entry with one particle. The shape picks a start position and a unit
// direction in object axes; without a shape it starts at the origin along +Z. `toWorld` and
// `worldRotation` matter in world space only, so callers leave them as identity for local space.
void ParticleSystem::EmitOne(ParticleWorld& world, const glm::mat4& toWorld, const glm::quat& worldRotation) {
    if (_count >= _particles.size()) return;
    const float lifetime = Finite(main.startLifetime, 0.0f);
    if (!(lifetime > 0.0f)) return; // would die before it is ever drawn

    glm::vec3 position(0.0f), direction(0.0f, 0.0f, 1.0f);
    if (shape.enabled) {
        const float radius = std::max(0.0f, Finite(shape.radius, 0.0f));
        switch (shape.shapeType) {
        case ParticleSystemShapeType::Cone: {
            // The square root spreads the points evenly over the disc: the inner half of the
            // radius holds a quarter of the area, and a random 0.25 gives just r = 0.5.
            const float r = std::sqrt(world.NextFloat()), a = TwoPi * world.NextFloat();
            const glm::vec2 disc(r * std::cos(a), r * std::sin(a));
            // Stops short of 90 degrees, where the tangent has no finite value.
            const float angle = std::clamp(Finite(shape.angle, 0.0f), 0.0f, 89.0f);
            if (angle != _spreadAngle) { // the tangent once per angle, not per particle
                _spreadAngle = angle;
                _spread = std::tan(glm::radians(angle));
            }
            const float spread = _spread;
            position = glm::vec3(disc * radius, 0.0f);
            // The same disc point sets the lean, so the centre goes straight ahead and the rim
            // leans by the full angle: at 45 degrees and r = 1 the sideways and forward parts are
            // equal.
            direction = glm::normalize(glm::vec3(disc * spread, 1.0f));
            break;
        }
        case ParticleSystemShapeType::Sphere: {
            // An even z together with an even angle covers the sphere's surface evenly, without
            // crowding at the poles.
            const float z = 2.0f * world.NextFloat() - 1.0f, a = TwoPi * world.NextFloat();
            const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
            direction = glm::vec3(s * std::cos(a), s * std::sin(a), z);
            // The cube root fills the volume evenly: half the radius encloses an eighth of the
            // volume, and 0.125 gives 0.5.
            position = direction * radius * std::cbrt(world.NextFloat());
            break;
        }
        case ParticleSystemShapeType::Box: {
            const glm::vec3 u(world.NextFloat(), world.NextFloat(), world.NextFloat());
            // Centred on the origin: a random 0.75 with size 2 gives 0.5. The direction stays +Z.
            position = (u - 0.5f) * shape.boxSize;
            break;
        }
        }
    }

    // The entry is taken only after the lifetime test, so a rejected particle uses up no place.
    Particle& p = _particles[_count++];
    const float speed = Finite(main.startSpeed, 0.0f);
    if (main.simulationSpace == ParticleSystemSimulationSpace::World) {
        p.position = glm::vec3(toWorld * glm::vec4(position, 1.0f));
        // Only the rotation is applied here, so the object's scale moves the start position but
        // does not change the speed.
        p.velocity = worldRotation * direction * speed;
    } else {
        p.position = position;
        p.velocity = direction * speed;
    }
    p.age = 0.0f;
    p.lifetime = lifetime;
    p.startSize = Finite(main.startSize, 0.0f);
    p.startColor = main.startColor;
    // A curve may give a look other than the start one, so Simulate must make a full pass before
    // its short path is valid again.
    if (sizeOverLifetime.enabled || colorOverLifetime.enabled) _startLooks = false;
    p.size = p.startSize * (sizeOverLifetime.enabled ? sizeOverLifetime.start : 1.0f);
    p.color = colorOverLifetime.enabled ? Multiply(p.startColor, colorOverLifetime.start) : p.startColor;
}

// Moves the emission clock by `dt`, cutting the step at the end of each cycle. With duration 1,
// time 0.9 and a step of 0.3, a looping system emits for 0.1, starts over and emits for 0.2 more.
void ParticleSystem::RunEmission(float dt) {
    const float duration = std::max(MinDuration, Finite(main.duration, MinDuration));
    // Bursts added since Play start with no firings done.
    if (_burstsDone.size() != emission.bursts.size()) _burstsDone.resize(emission.bursts.size(), 0);
    // Most steps of most emitters emit nothing (a rate still filling up, bursts already fired):
    // the pose and the world are fetched on the first particle of the step only.
    ParticleWorld* world = nullptr;
    glm::mat4 toWorld(1.0f);
    glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
    const auto emit = [&](size_t n) {
        if (n == 0) return;
        if (!world) {
            // Particles born in local space keep their local start: only world space needs the pose.
            if (main.simulationSpace == ParticleSystemSimulationSpace::World) {
                const Transform& t = GetTransform();
                toWorld = t.LocalToWorldMatrix();
                rotation = t.Rotation();
            }
            world = _world ? _world : &System<ParticleWorld>();
        }
        for (size_t i = 0; i < n; ++i) EmitOne(*world, toWorld, rotation);
    };

    float remaining = dt;
    // A frame longer than several cycles emits at most a few cycles' worth.
    for (int guard = 0; _emitting && remaining > 0.0f && guard < 8; ++guard) {
        const float start = _time;
        const float end = std::min(start + remaining, duration);
        const float span = std::max(0.0f, end - start);
        // Rounding can leave a sliver of the step too small to move the clock: a pass over it
        // would change nothing, and neither would the passes after it.
        if (span == 0.0f && end < duration) break;
        if (emission.enabled) {
            const float rate = Finite(emission.rateOverTime, 0.0f);
            if (rate > 0.0f) {
                _rateAccumulator += rate * span;
                const float whole = std::floor(_rateAccumulator);
                // The fraction carries over, so low rates still emit: 20 per second over 0.125 s
                // makes 2.5, which emits 2 and keeps 0.5. Whole particles that find no room are
                // dropped, not owed.
                _rateAccumulator -= whole;
                const float room = static_cast<float>(_particles.size() - _count);
                emit(static_cast<size_t>(std::min(whole, room)));
            }
            for (size_t k = 0; k < emission.bursts.size(); ++k) {
                const ParticleBurst& b = emission.bursts[k];
                const float interval = std::max(MinBurstInterval, Finite(b.interval, MinBurstInterval));
                int& done = _burstsDone[k];
                // A cycle count of 0 or less repeats the burst until the duration ends. Time 0,
                // interval 0.5 and 3 cycles fire at 0, 0.5 and 1.0, if the duration is longer than
                // that.
                while (b.cycles <= 0 || done < b.cycles) {
                    const float at = Finite(b.time, 0.0f) + static_cast<float>(done) * interval;
                    // A burst exactly at `end` waits for the next step, so it fires once. There is
                    // no lower bound: bursts that came due while emission was disabled fire when
                    // it is enabled again.
                    if (at >= duration || at >= end) break;
                    const size_t room = _particles.size() - _count;
                    emit(b.count > 0 ? std::min(static_cast<size_t>(b.count), room) : 0);
                    // Counted even when there was no room, so a burst is lost rather than
                    // postponed.
                    ++done;
                }
            }
        }
        remaining -= span;
        _time = end;
        if (_time >= duration) {
            if (main.looping) {
                _time = 0.0f;
                std::fill(_burstsDone.begin(), _burstsDone.end(), 0);
            } else {
                _emitting = false;
            }
        }
    }
}

// Advances the system by one step. Emission comes last, so new particles keep their start position
// until the next step.
void ParticleSystem::Simulate(float dt) {
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    dt *= std::max(0.0f, Finite(main.simulationSpeed, 1.0f));
    // Tested again because a simulation speed of 0 stops the step. A stopped system still runs on
    // while it has particles.
    if (!(dt > 0.0f) || (_count == 0 && !_playing)) return;

    // Without gravity (trails, flashes) the pull is zero in any frame: no rotation to look up.
    const float pull = Finite(main.gravityModifier, 0.0f);
    const bool falls = pull != 0.0f;
    glm::vec3 gravity(0.0f, -ParticleWorld::Gravity * pull, 0.0f);
    // Local particles are stored in the object's axes, so the pull is turned into them to point
    // down in the world.
    if (falls && main.simulationSpace == ParticleSystemSimulationSpace::Local)
        gravity = glm::inverse(GetTransform().Rotation()) * gravity;

    const bool sizeCurve = sizeOverLifetime.enabled, colorCurve = colorOverLifetime.enabled;
    if (!sizeCurve && !colorCurve && _startLooks) {
        // Sizes and colours are the start ones already and stay so: only ages and positions move.
        for (size_t i = 0; i < _count;) {
            Particle& p = _particles[i];
            p.age += dt;
            if (p.age >= p.lifetime) {
                // The last living particle fills the gap; `i` stays put so that this one is aged
                // in the same pass too.
                p = _particles[--_count];
                continue;
            }
            if (falls) p.velocity += gravity * dt;
            p.position += p.velocity * dt;
            ++i;
        }
        if (_emitting) RunEmission(dt);
        // Playing ends only once emission is over and the last particle has died.
        if (!_emitting && _count == 0) _playing = false;
        return;
    }
    // The pass writes the size and colour of each survivor, so with both curves off the start
    // looks hold again and later steps can take the short path.
    _startLooks = !sizeCurve && !colorCurve; // after this pass
    for (size_t i = 0; i < _count;) {
        Particle& p = _particles[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            p = _particles[--_count]; // order does not matter to the renderer
            continue;
        }
        if (falls) p.velocity += gravity * dt;
        p.position += p.velocity * dt;
        // Stays below 1, as expired particles were removed above. Age 0.5 of 2 gives 0.25: a size
        // curve from 1 to 0 turns start size 4 into 3.
        const float life = p.age / p.lifetime;
        p.size = sizeCurve ? p.startSize * (sizeOverLifetime.start + (sizeOverLifetime.end - sizeOverLifetime.start) * life)
                           : p.startSize;
        p.color = colorCurve ? Multiply(p.startColor, Color::Lerp(colorOverLifetime.start, colorOverLifetime.end, life))
                             : p.startColor;
        ++i;
    }

    if (_emitting) RunEmission(dt);
    if (!_emitting && _count == 0) _playing = false;
}

} // namespace Platform
