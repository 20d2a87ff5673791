#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Engine.h"

using namespace Platform;

namespace {

std::vector<std::string> g_steps;

Routine Counting(std::string name, int steps) {
    for (int i = 0; i < steps; ++i) {
        g_steps.push_back(name + std::to_string(i));
        co_yield nullptr;
    }
    g_steps.push_back(name + "-end");
}

Routine WaitsFor(WaitInstruction wait, std::string name) {
    g_steps.push_back(name + "-begin");
    co_yield std::move(wait);
    g_steps.push_back(name + "-after@" + std::to_string(Time::FrameCount()));
}

Routine Parent() {
    g_steps.push_back("parent-begin");
    co_yield Counting("child", 2);
    g_steps.push_back("parent-after@" + std::to_string(Time::FrameCount()));
}

Routine Throws() {
    co_yield nullptr;
    throw std::runtime_error("boom");
}

struct Host : Component {
    Routine Member() { co_return; }
};

class RoutineTest : public ::testing::Test {
protected:
    void SetUp() override { g_steps.clear(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(1 / 60.f);
    }
    Engine engine;
};

} // namespace

TEST_F(RoutineTest, RunsToItsFirstWaitWhenStartedThenOnceAFrame) {
    engine.Routines().Start(Counting("c", 2));
    EXPECT_EQ(g_steps, (std::vector<std::string>{"c0"}));
    Frames(1);
    EXPECT_EQ(g_steps.back(), "c1");
    Frames(1);
    EXPECT_EQ(g_steps.back(), "c-end");
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(RoutineTest, WaitsResumeInTheirOwnPhaseAndTime) {
    Time::SetTimeScale(0.5f);
    engine.Routines().Start(WaitsFor(WaitForSeconds(0.5f), "scaled"));    // 1 s of wall time at half speed
    engine.Routines().Start(WaitsFor(WaitForSecondsRealtime(0.5f), "real"));
    bool flag = false;
    engine.Routines().Start(WaitsFor(WaitUntil([&] { return flag; }), "until"));
    Frames(29);
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "real-after@30"), 0);
    Frames(1);
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "real-after@30"), g_steps.end());
    flag = true;
    Frames(1);
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "until-after@31"), g_steps.end());
    Frames(29);
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "scaled-after@60"), g_steps.end());
}

TEST_F(RoutineTest, EndOfFrameResumesTheSameFrameAndFixedStepAfterThePhysicsStep) {
    Frames(1);
    engine.Routines().Start(WaitsFor(WaitForEndOfFrame(), "eof"));
    engine.Routines().Start(WaitsFor(WaitForFixedUpdate(), "fixed"));
    engine.Step(0.02f);
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "eof-after@2"), g_steps.end());
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "fixed-after@2"), g_steps.end());
}

TEST_F(RoutineTest, NestedRoutineRunsToItsEndBeforeTheCallerContinues) {
    engine.Routines().Start(Parent());
    EXPECT_EQ(g_steps, (std::vector<std::string>{"parent-begin", "child0"}));
    Frames(2);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"parent-begin", "child0", "child1", "child-end", "parent-after@2"}));
}

TEST_F(RoutineTest, OwnedRoutinesStopWithTheirObjectAndExceptionsEndOnlyTheRoutine) {
    GameObject* go = engine.GetScene().CreateGameObject("host");
    auto* host = go->AddComponent<Host>();
    host->StartRoutine(Counting("owned", 100));
    engine.Routines().Start(Throws());
    Frames(1);
    go->SetActive(false);
    Frames(3);
    EXPECT_EQ(std::count_if(g_steps.begin(), g_steps.end(), [](const std::string& s) { return s.rfind("owned", 0) == 0; }), 2);
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(RoutineTest, DefaultKeyIsDeclaringClassAndRoutineName) {
    Host host;
    EXPECT_EQ(host.Member().DefaultKey(), "HostMember");
    EXPECT_EQ(Counting("x", 0).DefaultKey(), "");      // no declaring class
    EXPECT_EQ(Counting("x", 0).DeclaredBy("Stats").DefaultKey(), "StatsCounting");
}
