/*
 * Tests particle systems by stepping an engine in fixed 0.02 s frames and comparing particle
 * counts, ages and positions with values worked out from the settings. Most tests use a fixture
 * that builds a quiet system and switches on only the features under test; the determinism tests
 * build their own engines so that seed and storage can be controlled. Systems are driven through
 * Play, Stop, Emit and Clear, and take part in a ParticleWorld while they are enabled and active.
 * Sampling times are chosen away from the moments when a particle is born or dies, so float
 * rounding cannot change a count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/ParticleWorld.h"
#include "support/EngineTest.h"

using namespace Platform;

namespace {

// Fifty steps make a second, so a burst time of 0.1 s is five steps.
constexpr float kDt = 0.02f;

class ParticleTest : public TestSupport::EngineTest {
protected:
    // Hands the step length to the base fixture, so StepSeconds advances in the same 0.02 s frames
    // that the expected values assume.
    ParticleTest() : EngineTest(kDt) {}
    // A system set up while its object is inactive, so playOnAwake sees the configuration.
    ParticleSystem* Make(const std::function<void(ParticleSystem&)>& configure, Transform* parent = nullptr,
                         const char* name = "Effect") {
        GameObject* go = scene.CreateGameObject(name, parent);
        go->SetActive(false);
        auto* ps = go->AddComponent<ParticleSystem>();
        // Emission, shape and automatic start are turned off before configure runs, so a test gets
        // only what it asks for. Settings made in configure win, because it is called afterwards.
        ps->main.playOnAwake = false;
        ps->emission.rateOverTime = 0;
        ps->shape.enabled = false;
        configure(*ps);
        go->SetActive(true);
        return ps;
    }
    // By default a burst fires once; the interval matters only with more than one cycle.
    static ParticleBurst Burst(float time, int count, int cycles = 1, float interval = 0.01f) {
        return {time, count, cycles, interval};
    }

    Scene& scene = engine.GetScene();
};

} // namespace

TEST_F(ParticleTest, PlayEmitsAtItsRateStopKeepsTheLivingAndClearRemovesThem) {
    ParticleSystem* ps = Make([](ParticleSystem& p) {
        p.emission.rateOverTime = 10;
        p.main.startLifetime = 10;
    });
    // Activation alone must not start the system, since Make turned playOnAwake off.
    StepSeconds(0.5f);
    EXPECT_FALSE(ps->IsPlaying());
    EXPECT_EQ(ps->ParticleCount(), 0);

    ps->Play();
    EXPECT_TRUE(ps->IsPlaying());
    EXPECT_TRUE(ps->IsEmitting());
    // Counts are read half way between emissions, never on the frame a particle is due.
    StepSeconds(1.06f);
    // 1.06 s at 10 per second is 10.6 particles due, so 10 are out. After another second 20.6 are
    // due; a restart by the second Play would break that count.
    EXPECT_EQ(ps->ParticleCount(), 10);
    ps->Play(); // already playing: carries on, does not restart
    StepSeconds(1.0f);
    EXPECT_EQ(ps->ParticleCount(), 20);

    ps->Stop();
    EXPECT_FALSE(ps->IsPlaying());
    EXPECT_FALSE(ps->IsEmitting());
    EXPECT_TRUE(ps->IsAlive());
    // A copy, because the particle itself changes during the following steps.
    const glm::vec3 before = ps->Particles()[0].position;
    StepSeconds(1.0f);
    EXPECT_EQ(ps->ParticleCount(), 20); // no new ones, the old ones live on and keep moving
    EXPECT_NE(ps->Particles()[0].position, before);

    ps->Clear();
    EXPECT_EQ(ps->ParticleCount(), 0);
    EXPECT_FALSE(ps->IsAlive());

    ps->Play();
    StepSeconds(0.5f);
    // The first argument includes child systems. This mode also removes the living particles,
    // unlike the plain Stop above, and the later steps show that emission has ended too.
    ps->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
    EXPECT_EQ(ps->ParticleCount(), 0);
    StepSeconds(0.5f);
    EXPECT_EQ(ps->ParticleCount(), 0);
}

TEST_F(ParticleTest, BurstsFireAtTheirTimesForTheirCyclesAndAgainEachLoop) {
    struct Case {
        const char* name;
        std::vector<ParticleBurst> bursts;
        bool looping;
        std::vector<std::pair<float, int>> countsAt; // seconds after Play -> live particles
    };
    // The duration is 1 s in these cases. Three cycles of 5 at 0, 0.1 and 0.2 s give 10 by 0.12 s
    // and 15 by 0.22 s. A looping burst at 0 fires again at 1 s and 2 s, giving 8 and then 12. A
    // burst at 1.5 s lies past the duration and never comes due.
    const Case cases[] = {
        {"one burst at the start", {Burst(0, 30)}, false, {{kDt, 30}, {2.5f, 30}}},
        {"later burst", {Burst(0.5f, 7)}, false, {{0.48f, 0}, {0.52f, 7}}},
        {"three cycles", {Burst(0, 5, 3, 0.1f)}, false, {{kDt, 5}, {0.12f, 10}, {0.22f, 15}, {1.0f, 15}}},
        {"again each loop", {Burst(0, 4)}, true, {{kDt, 4}, {0.98f, 4}, {1.02f, 8}, {2.02f, 12}}},
        {"two bursts", {Burst(0, 1), Burst(0.3f, 2)}, false, {{0.28f, 1}, {0.32f, 3}}},
        {"burst past the duration never fires", {Burst(1.5f, 9)}, false, {{2.5f, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem* ps = Make([&](ParticleSystem& p) {
            p.main.duration = 1.0f;
            p.main.looping = c.looping;
            // Longer than any case runs, so nothing expires and the live count equals the number
            // emitted so far.
            p.main.startLifetime = 100;
            p.emission.bursts = c.bursts;
        });
        ps->Play();
        float elapsed = 0;
        for (const auto& [at, count] : c.countsAt) {
            // The table holds times since Play, so only the difference from the last sample is
            // stepped.
            StepSeconds(at - elapsed);
            elapsed = at;
            EXPECT_EQ(ps->ParticleCount(), count) << "at " << at;
        }
        // Removes this case's system so that it does not go on running beside the next one.
        Destroy(&ps->GetGameObject());
    }
}

TEST_F(ParticleTest, ParticlesExpireAfterTheirLifetimeAndAFinishedSystemStopsPlaying) {
    ParticleSystem* ps = Make([](ParticleSystem& p) {
        p.main.duration = 0.2f;
        p.main.looping = false;
        p.main.startLifetime = 0.5f;
        p.emission.bursts = {Burst(0, 5)};
    });
    ps->Play();
    StepSeconds(0.3f);
    EXPECT_EQ(ps->ParticleCount(), 5);
    EXPECT_FALSE(ps->IsEmitting()); // past its duration
    EXPECT_TRUE(ps->IsPlaying());   // but its particles are still out
    // 0.3 s is 15 steps. The burst appears during the first one and is not aged by it, which
    // leaves 14 * 0.02 = 0.28 s.
    for (const Particle& p : ps->Particles()) EXPECT_NEAR(p.age, 0.28f, 1e-4f);
    // After 0.5 s in total the particles are 0.48 s old, just under their 0.5 s lifetime. Two more
    // steps take them past it, and with emission over and no particles left the system stops
    // playing.
    StepSeconds(0.2f);
    EXPECT_EQ(ps->ParticleCount(), 5);
    StepSeconds(0.04f);
    EXPECT_EQ(ps->ParticleCount(), 0);
    EXPECT_FALSE(ps->IsPlaying());

    ps->Play(); // a finished system plays again from the start
    engine.Step(kDt);
    EXPECT_EQ(ps->ParticleCount(), 5);
}

TEST_F(ParticleTest, StorageIsBoundedByMaxParticles) {
    ParticleSystem* ps = Make([](ParticleSystem& p) {
        p.main.maxParticles = 8;
        p.main.startLifetime = 100;
        p.emission.rateOverTime = 1000;
        p.emission.bursts = {Burst(0, 50)};
    });
    ps->Play();
    // The burst of 50 alone exceeds the limit of 8, and the surplus is dropped rather than queued.
    StepSeconds(1.0f);
    EXPECT_EQ(ps->ParticleCount(), 8);
    // A direct Emit obeys the same limit: a full system takes none, and after Clear there is room
    // for all 3.
    ps->Emit(5);
    EXPECT_EQ(ps->ParticleCount(), 8);
    ps->Clear();
    ps->Emit(3);
    EXPECT_EQ(ps->ParticleCount(), 3);

    // Nonsense from a file neither crashes nor allocates without bound.
    ps->main.maxParticles = -4;
    ps->main.startLifetime = NAN;
    ps->main.duration = -1;
    ps->emission.bursts = {Burst(0, 1 << 30, 0, 0)};
    // Stopping with a clear makes the following Play start afresh, so the odd settings are met
    // from the first step.
    ps->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
    ps->Play();
    StepSeconds(0.2f);
    EXPECT_EQ(ps->ParticleCount(), 0);
}

TEST_F(ParticleTest, MotionFollowsSpeedGravityAndTheSimulationSpace) {
    GameObject* car = scene.CreateGameObject("Car");
    car->GetTransform().SetPosition({10, 0, 0});
    // Returns a configure function that holds its own copy of the space, so one recipe builds both
    // systems and they differ only in that setting.
    auto configure = [](ParticleSystemSimulationSpace space) {
        return [space](ParticleSystem& p) {
            p.main.simulationSpace = space;
            p.main.startSpeed = 2;
            p.main.startLifetime = 10;
            p.main.gravityModifier = 1;
        };
    };
    ParticleSystem* world = Make(configure(ParticleSystemSimulationSpace::World), &car->GetTransform(), "Trail");
    ParticleSystem* local = Make(configure(ParticleSystemSimulationSpace::Local), &car->GetTransform(), "Wind");
    // Neither system is playing. Particles emitted by hand are still moved by the world on each
    // step.
    world->Emit(1);
    local->Emit(1);
    ASSERT_EQ(world->Particles()[0].position, glm::vec3(10, 0, 0)); // born at the emitter, in world space
    ASSERT_EQ(local->Particles()[0].position, glm::vec3(0, 0, 0));  // in the emitter's own space

    StepSeconds(0.5f);
    // Half a second of gravity at modifier 1 changes y speed by Gravity * 0.5 downwards. Forward
    // speed stays 2, so z becomes 2 * 0.5 = 1.
    const float vy = -ParticleWorld::Gravity * 0.5f;
    EXPECT_NEAR(world->Particles()[0].velocity.y, vy, 1e-4f);
    EXPECT_NEAR(world->Particles()[0].velocity.z, 2.0f, 1e-5f); // along the emitter's forward
    EXPECT_NEAR(world->Particles()[0].position.z, 1.0f, 1e-4f);

    // Moving the car leaves world-space particles behind and carries local ones along.
    car->GetTransform().SetPosition({30, 0, 0});
    const glm::vec3 worldBefore = world->Particles()[0].position;
    // World-space particles already hold world positions, so their matrix is the identity wherever
    // the emitter goes.
    EXPECT_EQ(world->SimulationToWorld(), glm::mat4(1.0f));
    // The particle's own x is still 0; the matrix adds the car's present position and puts it at x
    // = 30.
    const glm::vec3 localInWorld = glm::vec3(local->SimulationToWorld() * glm::vec4(local->Particles()[0].position, 1));
    EXPECT_NEAR(localInWorld.x, 30.0f, 1e-5f);
    EXPECT_EQ(world->Particles()[0].position, worldBefore);
}

TEST_F(ParticleTest, ColourAndSizeChangeLinearlyOverLifetime) {
    ParticleSystem* ps = Make([](ParticleSystem& p) {
        p.main.startLifetime = 1.0f;
        p.main.startSize = 2.0f;
        p.main.startColor = Color(1, 0.5f, 0, 1);
        p.colorOverLifetime.enabled = true;
        p.colorOverLifetime.start = Color(1, 1, 1, 1);
        p.colorOverLifetime.end = Color(0, 1, 1, 0);
        p.sizeOverLifetime.enabled = true;
        p.sizeOverLifetime.start = 1.0f;
        p.sizeOverLifetime.end = 0.0f;
    });
    ps->Emit(1);
    EXPECT_FLOAT_EQ(ps->Particles()[0].size, 2.0f);
    // Emitted between steps, the particle is aged by all 25 of them and stands at exactly half its
    // 1 s lifetime.
    StepSeconds(0.5f);
    // This reference is read again after more steps, so it relies on the particle keeping its
    // slot; it is the only one and does not expire before the test ends.
    const Particle& p = ps->Particles()[0];
    EXPECT_NEAR(p.size, 1.0f, 1e-4f);
    EXPECT_NEAR(p.color.r, 0.5f, 1e-4f);
    EXPECT_NEAR(p.color.g, 0.5f, 1e-4f);
    EXPECT_NEAR(p.color.b, 0.0f, 1e-6f);
    EXPECT_NEAR(p.color.a, 0.5f, 1e-4f);

    // Curves switched off: back to the start size and colour at the next step, and staying there.
    ps->sizeOverLifetime.enabled = false;
    ps->colorOverLifetime.enabled = false;
    // Two frames, because the value must be taken from the stored start size and colour each time
    // and not drift from the last result.
    for (int frame = 0; frame < 2; ++frame) {
        StepFrames(1);
        EXPECT_EQ(p.size, 2.0f);
        EXPECT_EQ(p.color.r, 1.0f);
        EXPECT_EQ(p.color.g, 0.5f);
        EXPECT_EQ(p.color.a, 1.0f);
    }
    // Age kept running while the curve was off. It is now past half the lifetime, so the size
    // falls below 1 at once.
    ps->sizeOverLifetime.enabled = true;
    StepFrames(1);
    EXPECT_LT(p.size, 1.0f);
}

TEST_F(ParticleTest, ShapesPlaceAndAimParticles) {
    struct Case {
        ParticleSystemShapeType type;
        float angle;
        float radius;
    };
    // The two cones cover the degenerate case, a point firing straight ahead, and a real spread.
    // Fields a shape does not use are left at 0.
    const Case cases[] = {{ParticleSystemShapeType::Cone, 0, 0},
                          {ParticleSystemShapeType::Cone, 30, 0.5f},
                          {ParticleSystemShapeType::Sphere, 0, 2},
                          {ParticleSystemShapeType::Box, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        ParticleSystem* ps = Make([&](ParticleSystem& p) {
            p.main.startSpeed = 3;
            p.main.startLifetime = 10;
            p.shape.enabled = true;
            p.shape.shapeType = c.type;
            p.shape.angle = c.angle;
            p.shape.radius = c.radius;
            p.shape.boxSize = {2, 4, 6};
        });
        ps->Emit(200);
        ASSERT_EQ(ps->ParticleCount(), 200);
        for (const Particle& p : ps->Particles()) {
            // Whatever the shape, it only picks a direction; the speed stays at startSpeed.
            // Dividing by 3 therefore gives a unit vector.
            EXPECT_NEAR(glm::length(p.velocity), 3.0f, 1e-4f);
            const glm::vec3 dir = p.velocity / 3.0f;
            switch (c.type) {
            case ParticleSystemShapeType::Cone:
                // Rounding can push dir.z slightly above 1, where acos returns NaN, hence the min.
                // Forward is +z, so this is the angle away from the cone's axis.
                EXPECT_LE(glm::degrees(std::acos(std::min(1.0f, dir.z))), c.angle + 1e-2f);
                EXPECT_LE(glm::length(p.position), c.radius + 1e-5f);
                // A cone emits from a flat disc at the emitter, not from inside its volume.
                EXPECT_EQ(p.position.z, 0.0f);
                break;
            case ParticleSystemShapeType::Sphere:
                EXPECT_LE(glm::length(p.position), c.radius + 1e-5f);
                // Position and direction must not point against each other. The small slack covers
                // rounding for particles near the centre.
                EXPECT_GE(glm::dot(p.position, dir), -1e-5f); // outwards
                break;
            case ParticleSystemShapeType::Box:
                // boxSize gives full edge lengths, so {2, 4, 6} reaches 1, 2 and 3 from the
                // centre. Box particles differ in place only and fly straight ahead.
                EXPECT_LE(std::abs(p.position.x), 1.0f);
                EXPECT_LE(std::abs(p.position.y), 2.0f);
                EXPECT_LE(std::abs(p.position.z), 3.0f);
                EXPECT_EQ(dir, glm::vec3(0, 0, 1));
                break;
            }
        }
        if (c.type == ParticleSystemShapeType::Sphere) {
            // Directions cover the sphere: both hemispheres of every axis get particles.
            glm::vec3 lo(0), hi(0);
            for (const Particle& p : ps->Particles()) {
                lo = glm::min(lo, p.velocity);
                hi = glm::max(hi, p.velocity);
            }
            // The largest of the three minima is below -2, so every axis has a particle going
            // strongly the negative way at speed 3. The next line does the same for the positive
            // way.
            EXPECT_LT(glm::max(lo.x, glm::max(lo.y, lo.z)), -2.0f);
            EXPECT_GT(glm::min(hi.x, glm::min(hi.y, hi.z)), 2.0f);
        }
        Destroy(&ps->GetGameObject());
    }
}

TEST_F(ParticleTest, ChildrenFollowPlayStopAndClearAndActivationPlaysOnAwake) {
    ParticleSystem* parent = Make([](ParticleSystem& p) {
        p.main.startLifetime = 10;
        p.emission.rateOverTime = 10;
    });
    ParticleSystem* child = Make([](ParticleSystem& p) {
        p.main.startLifetime = 10;
        p.emission.rateOverTime = 10;
    }, &parent->GetTransform(), "Sparks");
    ParticleSystem* hidden = Make([](ParticleSystem& p) { p.emission.rateOverTime = 10; }, &parent->GetTransform(), "Hidden");
    // Switched off before the parent plays, to show that Play passes over inactive children.
    hidden->GetGameObject().SetActive(false);

    parent->Play(false);
    EXPECT_FALSE(child->IsPlaying());
    // The parent is already playing from the call above, yet this call must still reach the child.
    parent->Play();
    EXPECT_TRUE(child->IsPlaying());
    EXPECT_FALSE(hidden->IsPlaying()); // an inactive effect cannot play
    StepSeconds(1.06f);
    EXPECT_EQ(child->ParticleCount(), 10);
    parent->Stop(false);
    EXPECT_TRUE(child->IsEmitting());
    // Likewise, the parent has already stopped, but Stop still has to pass on to the child.
    parent->Stop();
    EXPECT_FALSE(child->IsEmitting());
    parent->Clear();
    EXPECT_EQ(child->ParticleCount(), 0);
    EXPECT_EQ(parent->ParticleCount(), 0);

    // Play on awake plays on every activation; deactivation stops and clears.
    hidden->main.playOnAwake = true;
    hidden->GetGameObject().SetActive(true);
    EXPECT_TRUE(hidden->IsPlaying());
    // 0.56 s at 10 per second is 5.6 due, so 5 are out.
    StepSeconds(0.56f);
    EXPECT_EQ(hidden->ParticleCount(), 5);
    hidden->GetGameObject().SetActive(false);
    EXPECT_FALSE(hidden->IsPlaying());
    EXPECT_EQ(hidden->ParticleCount(), 0);
    // An inactive system takes no steps, so nothing may appear during this half second.
    StepSeconds(0.5f);
    EXPECT_EQ(hidden->ParticleCount(), 0);
    hidden->GetGameObject().SetActive(true);
    EXPECT_TRUE(hidden->IsPlaying());
}


// Systems leave the world from anywhere in its list (disabled, deactivated, destroyed) and join
// again at its end; each one that is in it steps once a frame.
TEST_F(ParticleTest, SystemsLeaveAndRejoinTheWorldFromAnywhereInItsList) {
    // 25 per second is one particle every second step, so the count tells how many times a system
    // was stepped.
    const auto steady = [](ParticleSystem& p) {
        p.main.startLifetime = 10;
        p.emission.rateOverTime = 25;
    };
    ParticleSystem* a = Make(steady, nullptr, "A");
    ParticleSystem* b = Make(steady, nullptr, "B");
    ParticleSystem* c = Make(steady, nullptr, "C");
    // The false leaves children out; these systems have none.
    for (ParticleSystem* s : {a, b, c}) s->Play(false);
    ParticleWorld& world = engine.System<ParticleWorld>();
    EXPECT_EQ(world.SystemCount(), 3u);

    b->SetEnabled(false);
    Destroy(&a->GetGameObject());
    EXPECT_EQ(world.SystemCount(), 2u); // disabled at once; the destroyed one leaves at the frame's end
    StepSeconds(0.2f);
    EXPECT_EQ(world.SystemCount(), 1u);
    // What c gathered in 0.2 s from its start, kept as the yardstick for b below.
    const int once = c->ParticleCount();
    EXPECT_GT(once, 0);

    // Enabling, deactivating and activating again must leave b in the world once. A double entry
    // would make the count 3 and step b twice a frame.
    b->SetEnabled(true);
    b->GetGameObject().SetActive(false);
    b->GetGameObject().SetActive(true);
    EXPECT_EQ(world.SystemCount(), 2u);
    // Being disabled ended b's play, and playOnAwake is off, so it has to be started by hand.
    b->Play(false);
    StepSeconds(0.2f);
    EXPECT_EQ(b->ParticleCount(), once); // as many steps as c had before
    EXPECT_GT(c->ParticleCount(), once);
}
namespace {
// Runs one effect in an engine of its own and returns where its particles ended up. The positions
// are copied out because the engine and its particles are destroyed on return.
std::vector<glm::vec3> Sparks(uint64_t seed) {
    EngineOptions options;
    // The seed is part of the options the engine is built from, so it has to be set before the
    // constructor runs.
    options.seed = seed;
    Engine engine(options);
    GameObject* go = engine.GetScene().CreateGameObject("Sparks");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->main.startLifetime = 10;
    ps->shape.shapeType = ParticleSystemShapeType::Sphere;
    ps->emission.bursts = {{0, 20, 1, 0.01f}};
    ps->Play();
    for (int i = 0; i < 10; ++i) engine.Step(kDt);
    std::vector<glm::vec3> out;
    for (const Particle& p : ps->Particles()) out.push_back(p.position);
    return out;
}
} // namespace

TEST(ParticleDeterminismTest, TheSameSeedGivesTheSameParticles) {
    const auto a = Sparks(7);
    // Two empty lists would be equal too, so the comparison below proves something only if
    // particles exist.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(Sparks(7), a);
    EXPECT_NE(Sparks(8), a);
}

namespace {
// Particles of an effect made after an earlier one of `firstCapacity` was destroyed.
std::vector<std::vector<float>> SecondEffect(int firstCapacity) {
    Engine engine;
    // Builds the effect while inactive, as the fixture does, but never calls Play: starting is
    // left to playOnAwake at its default when the object is activated.
    auto make = [&](int capacity) {
        GameObject* go = engine.GetScene().CreateGameObject("Impact");
        go->SetActive(false);
        auto* ps = go->AddComponent<ParticleSystem>();
        ps->main.maxParticles = capacity;
        ps->main.looping = false;
        ps->main.duration = 0.5f;
        ps->main.startLifetime = 0.4f;
        ps->emission.rateOverTime = 30;
        ps->emission.bursts = {{0, 12, 1, 0.01f}};
        ps->shape.shapeType = ParticleSystemShapeType::Sphere;
        go->SetActive(true);
        return ps;
    };
    ParticleSystem* first = make(firstCapacity);
    // 20 steps are 0.4 s, enough for the first effect to fill part of its buffer with used
    // particles. The burst of 12 plus about 12 from the rate stays far below both 500 and 1000, so
    // the limit does not make the two runs differ.
    for (int i = 0; i < 20; ++i) engine.Step(kDt);
    Destroy(&first->GetGameObject());
    // Destruction takes effect at the end of a frame. Without this step the first effect would
    // still hold its storage when the second is made.
    engine.Step(kDt);
    // The second effect has the same capacity in both runs; only the one before it varies.
    ParticleSystem* second = make(1000);
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 40; ++i) {
        // The live count comes first, followed by 13 values per particle, so a difference in
        // number shows even when the values agree.
        std::vector<float> v{static_cast<float>(second->ParticleCount())};
        for (const Particle& p : second->Particles())
            v.insert(v.end(), {p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y, p.velocity.z, p.size,
                               p.color.r, p.color.a, p.age, p.lifetime, p.startSize, p.startColor.g});
        frames.push_back(std::move(v));
        // Stepping after recording makes the first entry the state before any step, which is why
        // it is expected to hold 0 particles.
        engine.Step(kDt);
    }
    return frames;
}
} // namespace

// Effects made and destroyed at every shot reuse the storage of those gone before; what it held
// must never show.
TEST(ParticleDeterminismTest, AnEffectOnReusedStorageRunsAsOnFreshStorage) {
    const auto reused = SecondEffect(1000); // same capacity: takes the first effect's buffer
    const auto fresh = SecondEffect(500);   // another capacity: a new buffer
    ASSERT_FALSE(reused.empty());
    EXPECT_EQ(reused.front().front(), 0.0f) << "starts empty";
    // Compared bit for bit in effect, with no tolerance: both runs use default engine options, so
    // a difference points to what the old buffer held.
    EXPECT_EQ(reused, fresh);
}
