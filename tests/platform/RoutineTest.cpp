/*
 * Exercises the routine scheduler: starting, resuming, nesting, joining, stopping and keying
 * coroutines. The helper coroutines append step names to the shared g_steps, and some add the
 * frame count at which they resumed. Tests start them, step the engine by a known number of frames
 * and compare the log, so a label such as "b-after@3" pins both that a wait ended and when. The
 * fixture empties the log before each test, and the frame numbers expected equal the steps made so
 * far in that test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "support/EngineTest.h"

using namespace Platform;

namespace {

std::vector<std::string> g_steps;

// The name is taken by value so that it lives in the coroutine frame; a reference to a caller's
// temporary would dangle after the first suspension.
Routine Counting(std::string name, int steps) {
    for (int i = 0; i < steps; ++i) {
        // Logged before the yield, so n steps need n resumes to reach the end: with 2 steps, "0"
        // appears at the start, "1" on the first resume and "-end" on the second.
        g_steps.push_back(name + std::to_string(i));
        co_yield nullptr;
    }
    g_steps.push_back(name + "-end");
}

Routine WaitsFor(WaitInstruction wait, std::string name) {
    g_steps.push_back(name + "-begin");
    // The wait is moved out of the parameter, so it can be yielded only once.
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

class RoutineTest : public TestSupport::EngineTest {
protected:
    void SetUp() override { g_steps.clear(); }
};

} // namespace

TEST_F(RoutineTest, RunsToItsFirstWaitWhenStartedThenOnceAFrame) {
    engine.Routines().Start(Counting("c", 2));
    EXPECT_EQ(g_steps, (std::vector<std::string>{"c0"}));
    StepFrames(1);
    EXPECT_EQ(g_steps.back(), "c1");
    StepFrames(1);
    EXPECT_EQ(g_steps.back(), "c-end");
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(RoutineTest, WaitsResumeInTheirOwnPhaseAndTime) {
    Time::SetTimeScale(0.5f);
    engine.Routines().Start(WaitsFor(WaitForSeconds(0.5f), "scaled"));    // 1 s of wall time at half speed
    engine.Routines().Start(WaitsFor(WaitForSecondsRealtime(0.5f), "real"));
    // The predicate captures this flag by reference, so it must outlive the waiting routine's last
    // check.
    bool flag = false;
    engine.Routines().Start(WaitsFor(WaitUntil([&] { return flag; }), "until"));
    StepFrames(29);
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "real-after@30"), 0);
    StepFrames(1);
    // Real time ignores the time scale: 0.5 s at 60 frames a second is 30 frames.
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "real-after@30"), g_steps.end());
    flag = true;
    StepFrames(1);
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "until-after@31"), g_steps.end());
    // 30 + 1 + 29 makes 60 frames, which is 1 s of wall time and 0.5 s of scaled time.
    StepFrames(29);
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "scaled-after@60"), g_steps.end());
}

TEST_F(RoutineTest, EndOfFrameResumesTheSameFrameAndFixedStepAfterThePhysicsStep) {
    StepFrames(1);
    engine.Routines().Start(WaitsFor(WaitForEndOfFrame(), "eof"));
    engine.Routines().Start(WaitsFor(WaitForFixedUpdate(), "fixed"));
    // Long enough for a fixed step to run in frame 2, so both waits can end in the very frame that
    // follows their start.
    engine.Step(0.02f);
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "eof-after@2"), g_steps.end());
    EXPECT_NE(std::find(g_steps.begin(), g_steps.end(), "fixed-after@2"), g_steps.end());
}

TEST_F(RoutineTest, NestedRoutineRunsToItsEndBeforeTheCallerContinues) {
    engine.Routines().Start(Parent());
    EXPECT_EQ(g_steps, (std::vector<std::string>{"parent-begin", "child0"}));
    StepFrames(2);
    // The child ends on its second resume, in frame 2, and the parent goes on in that same frame
    // without losing one.
    EXPECT_EQ(g_steps, (std::vector<std::string>{"parent-begin", "child0", "child1", "child-end", "parent-after@2"}));
}

TEST_F(RoutineTest, OwnedRoutinesStopWithTheirObjectAndExceptionsEndOnlyTheRoutine) {
    GameObject* go = engine.GetScene().CreateGameObject("host");
    auto* host = go->AddComponent<Host>();
    host->StartRoutine(Counting("owned", 100));
    // Throws gets past its yield in frame 1, so the exception is raised inside StepFrames and must
    // not escape from it.
    engine.Routines().Start(Throws());
    StepFrames(1);
    go->SetActive(false);
    StepFrames(3);
    // Matches by prefix: "owned0" from the start and "owned1" from frame 1. Deactivating the
    // object stops the routine before it can log "owned2".
    EXPECT_EQ(std::count_if(g_steps.begin(), g_steps.end(), [](const std::string& s) { return s.rfind("owned", 0) == 0; }), 2);
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(RoutineTest, DefaultKeyIsDeclaringClassAndRoutineName) {
    Host host;
    EXPECT_EQ(host.Member().DefaultKey(), "HostMember");
    EXPECT_EQ(Counting("x", 0).DefaultKey(), "");      // no declaring class
    EXPECT_EQ(Counting("x", 0).DeclaredBy("Stats").DefaultKey(), "StatsCounting");
}

namespace {

Routine Joins(std::string name, WaitInstruction wait) {
    g_steps.push_back(name + "-begin");
    co_yield std::move(wait);
    g_steps.push_back(name + "-after@" + std::to_string(Time::FrameCount()));
}

// Has no yield, so it is over as soon as it is started. The co_return is what makes it a coroutine
// at all.
Routine Immediate(std::string name) {
    g_steps.push_back(name + "-end");
    co_return;
}

bool Has(const std::string& step) { return std::find(g_steps.begin(), g_steps.end(), step) != g_steps.end(); }

} // namespace

TEST_F(RoutineTest, WaitAllRunsItsRoutinesSideBySideInOrderAndResumesWhenTheLastEnds) {
    // Both children reach their first yield before Start returns, in argument order.
    engine.Routines().Start(Joins("all", WaitAll(Counting("a", 1), Counting("b", 3))));
    EXPECT_EQ(g_steps, (std::vector<std::string>{"all-begin", "a0", "b0"}));
    StepFrames(1);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"all-begin", "a0", "b0", "a-end", "b1"}));
    StepFrames(1);
    EXPECT_FALSE(Has("all-after@2"));
    StepFrames(1); // b ends in this frame's routine phase; the caller continues in the same phase
    EXPECT_EQ(std::vector<std::string>(g_steps.end() - 2, g_steps.end()),
              (std::vector<std::string>{"b-end", "all-after@3"}));
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(RoutineTest, WaitAnyResumesWhenTheFirstEndsAndStopsTheOthers) {
    engine.Routines().Start(Joins("any", WaitAny(Counting("slow", 5), Counting("fast", 1))));
    StepFrames(1);
    EXPECT_TRUE(Has("fast-end"));
    EXPECT_TRUE(Has("any-after@1"));
    StepFrames(5);
    // "slow" comes first in the list and so still logs "slow1" in frame 1, before "fast" ends. The
    // five extra frames would have been enough for it to finish had it not been stopped.
    EXPECT_FALSE(Has("slow2"));
    EXPECT_FALSE(Has("slow-end"));
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST_F(RoutineTest, AJoinThatIsOverWhileItStartsContinuesAtOnce) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each call builds
        // a fresh wait.
        WaitInstruction (*wait)();
    };
    const Case cases[] = {
        {"all-immediate", [] { return WaitAll(Immediate("x"), Immediate("y")); }},
        {"any-one-immediate", [] { return WaitAny(Counting("long", 9), Immediate("z")); }},
        {"all-of-nothing", [] { return WaitAll(std::vector<Routine>{}); }},
        {"any-of-unknown-ids", [] { return WaitAnyOf({12345}); }},
    };
    for (const Case& c : cases) {
        g_steps.clear();
        engine.Routines().Start(Joins(c.name, c.wait()));
        // No frame is stepped here, so the caller can only have continued inside Start. The count
        // of 0 below also shows that "long" was stopped in the second case.
        EXPECT_EQ(g_steps.back(), std::string(c.name) + "-after@" + std::to_string(Time::FrameCount())) << c.name;
        EXPECT_EQ(engine.Routines().Count(), 0u) << c.name;
    }
}

TEST_F(RoutineTest, WaitOnRunningRoutinesCountsAStoppedOneAsEndedAndStopsNone) {
    RoutineScheduler& routines = engine.Routines();
    const RoutineId a = routines.Start(Counting("a", 100));
    const RoutineId b = routines.Start(Counting("b", 2));
    routines.Start(Joins("all", WaitAllOf({a, b})));
    routines.Start(Joins("any", WaitAnyOf({a, b})));
    StepFrames(2); // b ends
    EXPECT_TRUE(Has("any-after@2"));
    EXPECT_FALSE(Has("all-after@2"));
    EXPECT_TRUE(routines.IsRunning(a)); // WaitAnyOf stops none of them
    StepFrames(2);
    EXPECT_FALSE(Has("all-after@4"));
    // A stopped routine counts as ended for the join, although it never logged "a-end".
    routines.Stop(a);
    EXPECT_FALSE(Has("all-after@4")); // the caller continues in the next routine phase, not inside Stop
    StepFrames(1);
    EXPECT_TRUE(Has("all-after@5"));
    EXPECT_EQ(routines.Count(), 0u);
}

TEST_F(RoutineTest, AJoinsRoutinesStopWithTheCallerAndItsOwner) {
    RoutineScheduler& routines = engine.Routines();
    const RoutineId caller = routines.Start(Joins("stopped", WaitAll(Counting("a", 100), Counting("b", 100))));
    // Joined routines are counted like others: the caller plus its two children.
    EXPECT_EQ(routines.Count(), 3u);
    routines.Stop(caller);
    EXPECT_EQ(routines.Count(), 0u);

    GameObject* go = engine.GetScene().CreateGameObject("host");
    auto* host = go->AddComponent<Host>();
    host->StartRoutine(Joins("owned", WaitAny(Counting("c", 100), Counting("d", 100))));
    StepFrames(1);
    EXPECT_EQ(routines.Count(), 3u);
    go->SetActive(false);
    StepFrames(1);
    EXPECT_EQ(routines.Count(), 0u);
    // The first half stepped no frame, so this is frame 2: "c0" came from the start and "c1" from
    // frame 1, and nothing runs once the object is inactive.
    EXPECT_FALSE(Has("c2"));
    EXPECT_FALSE(Has("owned-after@2"));
}

TEST_F(RoutineTest, ANamedRoutineIsKeyedByItsName) {
    Host host;
    // The given name replaces only the function's part of the key; the class prefix stays.
    EXPECT_EQ(host.Member().Named("Reload").DefaultKey(), "HostReload");
    EXPECT_EQ(host.Member().Named("").DefaultKey(), "HostMember"); // an empty name keeps the function's
    EXPECT_EQ(Counting("x", 0).Named("Countdown").DefaultKey(), "Countdown");
    EXPECT_EQ(Counting("x", 0).Named("Countdown").DeclaredBy("Stats").DefaultKey(), "StatsCountdown");
    // The name belongs to the routine and must travel with it when it is moved.
    Routine moved = Counting("x", 0).Named("Kept");
    Routine target = std::move(moved);
    EXPECT_EQ(target.Name(), "Kept");
    EXPECT_EQ(Routine().Named("Nothing").DefaultKey(), ""); // no routine, no key
}
