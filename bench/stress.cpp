// A crowded fight, headless without rendering: the player standing on a platform, 40 enemies
// from the shipped template shooting at it steadily, and about 300 enemy bullets in flight.
// Figures: the whole engine frame (logic plus physics) per frame, against the physics step of
// the very same frames; and the frame against a 60 fps phone's frame budget.
//
// How the physics share is timed: two bracketing engine systems sort before and after every
// other system (below the first and above the last entry of SystemOrder) and read the clock in
// OnFixedStep. PhysicsWorld is the only system that does fixed-step work, so the time between the two brackets is exactly its
// OnFixedStep (sync, Bullet step, write-back, trigger and contact dispatch) in the frames being
// timed. Both figures thus come from the same frames of the same world in the same round; no
// copy of the world and no second simulation that could drift apart from the first.
//
// The enemies alone cannot hold 300 bullets: one shot per 0.6 s each is about 67 shots a second,
// and most of them reach the player within a second. So between frames (outside the timed Step)
// the count is topped up to 300 with extra bullets from the same template, flying tangentially
// above the arena so they hit nothing and expire after their 3 s like any miss.
//
//   stress               the ROW lines for bench/run
//   stress --rounds N    N timed rounds of 120 frames (1 under callgrind, which then writes the
//                        timed frames' counts as a part file of their own; run it with
//                        --toggle-collect='Platform::Engine::Step(float)' to leave the top-ups out)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <glm/glm.hpp>

#include "Boot.h"
#include "Digest.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/InstancePool.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "game/gameplay/ProjectileBehaviour.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Transform.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

// Every allocation through operator new, counted so that the timed frames can report how many they
// make. Bullet allocates through its own aligned allocator (malloc), so the figure leaves it out.
namespace {
std::atomic<uint64_t> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
using Game::Scripts::Behaviours::EnemyBehaviour;
using Game::Scripts::Behaviours::InstancePool;
using Game::Scripts::Behaviours::PlayerBehaviour;
using Game::Scripts::Behaviours::ProjectileBehaviour;

constexpr int Enemies = 40;
constexpr size_t BulletsInFlight = 300;
constexpr float FrameTime = 1.0f / 60.0f;
constexpr float BudgetMs = 16.7f;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Accumulates the wall time spent between the two brackets' fixed steps.
struct PhysicsClock {
    Clock::time_point started{};
    double seconds = 0.0;
};

class PhysicsBracket final : public Platform::EngineSystem {
public:
    PhysicsBracket(PhysicsClock& clock, bool opens) : _clock(clock), _opens(opens) {}
    void OnFixedStep(float) override {
        const auto now = Clock::now();
        if (_opens)
            _clock.started = now;
        else
            _clock.seconds += std::chrono::duration<double>(now - _clock.started).count();
    }
    int Order() const override { return _opens ? Platform::SystemOrder::Input - 1 : Platform::SystemOrder::Render + 1; }

private:
    PhysicsClock& _clock;
    bool _opens;
};

size_t LiveBullets() {
    // Struck bullets are destroyed at the end of the frame they hit in: between frames every one
    // left is still flying.
    return Platform::Engine::Get().GetScene().FindObjectsOfType<ProjectileBehaviour>().size();
}

// Tops the bullets in flight up to the target with misses circling above the arena.
// Made as the guns make theirs, through the instance pool.
void TopUp(const Platform::TemplateRef& bullet, uint32_t& seed) {
    for (size_t live = LiveBullets(); live < BulletsInFlight; ++live) {
        auto* made = InstancePool::Spawn<ProjectileBehaviour>(bullet);
        if (!made) return;
        seed = seed * 1664525u + 1013904223u;
        const float angle = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 6.2831853f;
        const glm::vec3 radial(std::cos(angle), 0.0f, std::sin(angle));
        made->GetTransform().SetPosition(radial * 20.0f + glm::vec3(0.0f, 8.0f, 0.0f));
        if (auto* body = made->GetComponent<Platform::Rigidbody>())
            body->SetVelocity(glm::vec3(-radial.z, 0.0f, radial.x) * 25.0f);
    }
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    if (argc > 2 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2]));
    Platform::EngineLog::SetSink([](Platform::LogChannel, const std::string&) {});
    Roofshot::App::BootOptions boot;
    boot.scene.clear(); // the arena is built from templates below
    auto engine = Roofshot::App::Boot(std::move(boot)).engine;

    auto platformAsset = Platform::Resources::Load("Templates/ScorePlatform");
    auto playerAsset = Platform::Resources::LoadTemplate<PlayerBehaviour>("Templates/Player");
    auto enemyAsset = Platform::Resources::LoadTemplate<EnemyBehaviour>("Templates/Enemy");
    auto bulletAsset = Platform::Resources::LoadTemplate<ProjectileBehaviour>("Templates/EnemyBullet");
    if (!platformAsset || !playerAsset || !enemyAsset || !bulletAsset) {
        std::fprintf(stderr, "stress: the shipped templates did not load\n");
        return 1;
    }
    if (!Platform::Resources::Instantiate(platformAsset.Value())) return 1;
    auto player = Platform::Resources::Instantiate<PlayerBehaviour>(playerAsset.Value());
    if (!player) return 1;
    // The player stands on the slab's top face; it must live through the whole run.
    player.Value()->GetTransform().SetPosition(glm::vec3(0.0f));
    player.Value()->_hp = 1 << 30;

    // Two rings in front of the player, each enemy facing it, out in the open so all keep firing.
    std::vector<EnemyBehaviour*> enemies;
    for (int i = 0; i < Enemies; ++i) {
        auto made = Platform::Resources::Instantiate<EnemyBehaviour>(enemyAsset.Value());
        if (!made) return 1;
        const float radius = i % 2 ? 24.0f : 16.0f;
        const float angle = -1.2f + 2.4f * static_cast<float>(i) / static_cast<float>(Enemies - 1);
        const glm::vec3 at(radius * std::sin(angle), 0.0f, radius * std::cos(angle));
        made.Value()->GetTransform().SetPositionAndRotation(
            at, Platform::QuaternionFromEuler({0.0f, glm::degrees(angle) + 180.0f, 0.0f}));
        made.Value()->_useCover = false;
        enemies.push_back(made.Value());
    }

    const Platform::TemplateRef bulletTemplate{"Templates/EnemyBullet"};
    PhysicsClock physics;
    engine->System<Platform::PhysicsWorld>();
    engine->AddSystem(std::make_shared<PhysicsBracket>(physics, true));
    engine->AddSystem(std::make_shared<PhysicsBracket>(physics, false));

    engine->Step(FrameTime); // Awake/Start of everything placed
    for (EnemyBehaviour* enemy : enemies) enemy->Initialize(player.Value());

    uint32_t seed = 12345;
    // Warm up past the first bullets' 3 s lifetime so spawning and expiry are both steady.
    for (int i = 0; i < 240; ++i) {
        TopUp(bulletTemplate, seed);
        engine->Step(FrameTime);
    }

    const int Rounds = rounds;
    constexpr int FramesPerRound = 120;
    std::vector<double> frameMs, physicsMs;
    uint64_t frameAllocations = 0;
    Bench::Digest digest; // of the scene after every timed frame: the same for the same program
    size_t minLive = BulletsInFlight * 10, maxLive = 0;
    const int hpBefore = player.Value()->Hp();
    CALLGRIND_ZERO_STATS; // under callgrind, a dump of the timed frames alone
    for (int round = 0; round < Rounds; ++round) {
        double frameSeconds = 0.0;
        physics.seconds = 0.0;
        for (int f = 0; f < FramesPerRound; ++f) {
            TopUp(bulletTemplate, seed);
            const size_t live = LiveBullets();
            minLive = std::min(minLive, live);
            maxLive = std::max(maxLive, live);
            const uint64_t allocationsBefore = g_allocations.load(std::memory_order_relaxed);
            const auto start = Clock::now();
            engine->Step(FrameTime);
            frameSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            frameAllocations += g_allocations.load(std::memory_order_relaxed) - allocationsBefore;
            digest.AddScene(engine->GetScene());
        }
        frameMs.push_back(frameSeconds * 1e3 / FramesPerRound);
        physicsMs.push_back(physics.seconds * 1e3 / FramesPerRound);
    }
    CALLGRIND_DUMP_STATS_AT("timed frames");
    const int hits = (hpBefore - player.Value()->Hp()) / 5;
    const auto stats = engine->System<Platform::PhysicsWorld>().GetStats();
    std::fprintf(stderr,
                 "stress: bullets in flight before each timed frame %zu..%zu, enemy hits on the player %d, "
                 "colliders %zu, bodies %zu, objects %zu, digest %s\n",
                 minLive, maxLive, hits, stats.colliders, stats.bodies, engine->GetScene().ObjectCount(), digest.Hex().c_str());
    if (minLive < BulletsInFlight) std::fprintf(stderr, "stress: WARNING fewer than %zu bullets in flight\n", BulletsInFlight);

    const double frame = Median(frameMs);
    const double step = Median(physicsMs);
    std::printf("ROW\tstress: 40 enemies + 300 bullets, game frame\t%.3f ms\t%.3f ms\t%.2f\t<= 1.4\n", frame, step,
                step > 0 ? frame / step : 0.0);
    std::printf("ROW\tstress: game frame vs 60 fps phone budget\t%.3f ms\t%.1f ms\t%.1f%%\t<= 4%%\n", frame, BudgetMs,
                frame / BudgetMs * 100.0);
    // The top-up bullets are made outside the timed frames; what a frame itself allocates counts.
    std::printf("ROW\tstress: allocations per game frame (outside Bullet)\t%.0f\t-\t-\t<= a few dozen\n",
                static_cast<double>(frameAllocations) / (Rounds * FramesPerRound));
    engine.reset();
    return 0;
}
