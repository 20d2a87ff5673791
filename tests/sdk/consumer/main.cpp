// A game of another team on the installed SDK: a keyed routine through the coroutine controller,
// a tagged logger, a stat kept in memory, and a ball that falls through the physics world. Prints
// "sdk consumer: ok" and exits 0 when every piece did its part.
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/CoroutineController.h"
#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "stats/IntStat.h"
#include "stats/StatCatalogue.h"
#include "stats/TempStats.h"

namespace {

int g_ticks = 0;

Platform::Routine Count(int frames) {
    for (int i = 0; i < frames; ++i) {
        ++g_ticks;
        co_yield nullptr;
    }
}

bool Check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "sdk consumer: %s\n", what);
    return ok;
}

} // namespace

int main() {
    Platform::Engine engine;
    Platform::EngineLog::Capture log;

    bool finished = false;
    KavroCoroutine::CoroutineController::StartCoroutine(Count(5), "Count", false, [&](bool stopped) { finished = !stopped; });

    KavroLog::KavLog::IsDebugModeOn = true;
    const KavroLog::KavLog logger("Consumer", KavroLog::DebugLevels::Info);
    logger.Info("started");

    auto stats = std::make_shared<Plugins::TovStats::StatCatalogue>();
    stats->Add("Combo", std::make_shared<Tovarel::Plugins::TovStats::Models::IntStat>(0, 10, 0));
    Plugins::TovStats::TempStats::Initialize(stats);
    Plugins::TovStats::TempStats::Set("Combo", 25);

    Platform::GameObject* ball = engine.GetScene().CreateGameObject("Ball");
    ball->GetTransform().SetPosition({0, 10, 0});
    ball->AddComponent<Platform::SphereCollider>()->radius = 0.5f;
    ball->AddComponent<Platform::Rigidbody>();

    for (int frame = 0; frame < 60; ++frame) engine.Step(1 / 60.f);

    const float y = ball->GetTransform().Position().y;
    bool ok = Check(g_ticks == 5 && finished, "the routine did not run to its end");
    ok &= Check(log.Contains(Platform::LogChannel::Info, "[Consumer] : started"), "the logger wrote no line");
    ok &= Check(Plugins::TovStats::TempStats::Get<int>("Combo") == 10, "the stat was not kept within its bounds");
    ok &= Check(y < 6 && y > 4, ("the ball is at " + std::to_string(y) + " after a second's fall from 10").c_str());
    if (!ok) return 1;
    std::printf("sdk consumer: ok\n");
    return 0;
}
