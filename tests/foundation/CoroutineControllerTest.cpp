/*
 * Runs coroutines and delayed actions on a simulated engine, stepping frames by hand and comparing
 * what ran, in which order and under which key. A start registers a routine at once under a text
 * key, but its body begins on a later frame, so the checks come in pairs around StepFrames.
 * Results reach the tests through the static log in Jobs, the finish callback given to a start,
 * the shared finished event and the captured engine log. The last test uses no fixture, because it
 * needs a moment when no engine exists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CoroutineController.h"
#include "foundation/CoroutineWorker.h"
#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "support/EngineTest.h"

using namespace KavroCoroutine;
using Platform::Routine;

namespace {

// Supplies the routines under test. The struct's name matters, since it becomes the first part of
// the default key: Ticking registers as "JobsTicking". Renaming the struct or a routine breaks the
// expected keys and messages below.
struct Jobs {
    // Static, so it outlives a single Jobs object and has to be cleared before each use.
    static inline std::vector<std::string> log;
    Routine Ticking(int frames) {
        for (int i = 0; i < frames; ++i) {
            log.push_back("tick" + std::to_string(i));
            co_yield nullptr;
        }
    }
    // Ends without a single yield, which makes it the shortest possible run for the ordering
    // checks.
    Routine Empty() { co_return; }
    Routine LongWait(float seconds) {
        log.push_back("waiting");
        co_yield Platform::WaitForSeconds(seconds);
        log.push_back("after-wait"); // never reached once stopped
    }
};

class CoroutineControllerTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        Jobs::log.clear();
        // The flag is static too, so TearDown sets it back to false for whatever runs next.
        KavroLog::KavLog::IsDebugModeOn = true;
    }
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }
    Jobs jobs;
    Platform::EngineLog::Capture capture;
};

} // namespace

TEST_F(CoroutineControllerTest, DefaultKeyIsClassAndRoutineName) {
    EXPECT_EQ(CoroutineController::DefaultKey(jobs.Ticking(1)), "JobsTicking");
    EXPECT_NE(CoroutineController::DefaultKey(jobs.Ticking(1)), CoroutineController::DefaultKey(jobs.Empty()));
    // A default-constructed Routine has neither class nor function, and its key is the empty
    // string.
    EXPECT_EQ(CoroutineController::DefaultKey(Routine()), "");
}

TEST_F(CoroutineControllerTest, ANamedRoutineRegistersUnderItsNameAndTwoNamesOfOneFunctionRunSideBySide) {
    // Named replaces the routine's part of the key and keeps the class part, giving "JobsReload"
    // here and "JobsCooldown" below. The two keys differ, so the second start is not refused
    // although both run Ticking.
    CoroutineController::StartCoroutine(jobs.Ticking(100).Named("Reload"));
    CoroutineController::StartCoroutine(jobs.Ticking(100).Named("Cooldown"));
    EXPECT_FALSE(capture.Contains(Platform::LogChannel::Error, "ALREADY exists"));
    EXPECT_TRUE(CoroutineController::IsCoroutineRunning("JobsReload"));
    EXPECT_TRUE(CoroutineController::IsCoroutineRunning("JobsCooldown"));
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("JobsTicking"));
    // The routine passed here just supplies the key. Empty named "Reload" yields "JobsReload", and
    // that stops the running Ticking even though the function is another one.
    CoroutineController::StopCoroutine(jobs.Empty().Named("Reload")); // by the same key
    StepFrames(1);
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("JobsReload"));
    EXPECT_TRUE(CoroutineController::IsCoroutineRunning("JobsCooldown"));
}

TEST_F(CoroutineControllerTest, SecondStartUnderTheSameKeyIsRefusedUnlessOverridden) {
    std::vector<std::string> finished;
    CoroutineController::StartCoroutine(jobs.Ticking(100), false, [&](bool stopped) { finished.push_back(stopped ? "first:stopped" : "first:done"); });
    // The third argument is false, so this start may not replace the running one. Its callback
    // must never be called: "refused" is absent from the list compared at the end.
    CoroutineController::StartCoroutine(jobs.Ticking(100), false, [&](bool) { finished.push_back("refused"); });
    EXPECT_TRUE(capture.Contains(Platform::LogChannel::Error,
                                 "[CoroutineController] : Coroutine ALREADY exists! Key: JobsTicking\nHint: You can override it or if "
                                 "you want multiple instances then give this coroutine a key!"));
    StepFrames(2);
    // With true the running holder of the key is stopped, its callback gets stopped = true, and
    // the new routine takes over the key. Ticking(2) is short enough to end by itself within the
    // five frames stepped below.
    CoroutineController::StartCoroutine(jobs.Ticking(2), true, [&](bool stopped) { finished.push_back(stopped ? "second:stopped" : "second:done"); });
    EXPECT_TRUE(CoroutineController::IsCoroutineRunning("JobsTicking"));
    StepFrames(5);
    EXPECT_EQ(finished, (std::vector<std::string>{"first:stopped", "second:done"}));
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("JobsTicking"));
}

TEST_F(CoroutineControllerTest, EmptyRoutineFinishesOnTheNextFrameCallbackFirstThenEvent) {
    std::vector<std::string> order;
    CoroutineController::CoroutineFinished().Subscribe([&](const KavCoroutinePtr& c, bool stopped) {
        order.push_back("event:" + c->Key + (stopped ? ":stopped" : ":done"));
    });
    CoroutineController::StartCoroutine(jobs.Empty(), false, [&](bool stopped) { order.push_back(stopped ? "cb:stopped" : "cb:done"); });
    EXPECT_TRUE(order.empty());
    // The key is listed straight after the start, before any frame has run, which is why a second
    // start in the same frame can be refused.
    EXPECT_EQ(CoroutineWorker::Instance()->ActiveCoroutines, (std::vector<std::string>{"JobsEmpty"}));
    StepFrames(1);
    // One frame both runs the routine to its end and reports it: first the caller's own callback,
    // then the shared event with the key.
    EXPECT_EQ(order, (std::vector<std::string>{"cb:done", "event:JobsEmpty:done"}));
    EXPECT_TRUE(CoroutineWorker::Instance()->ActiveCoroutines.empty());
    CoroutineController::StartCoroutine(jobs.Empty()); // the key is free again
    EXPECT_FALSE(capture.Contains("ALREADY"));
}

TEST_F(CoroutineControllerTest, StopRaisesFinishedAtOnceAndTheCallbackAfterTheRunningWait) {
    std::vector<std::string> order;
    CoroutineController::CoroutineFinished().Subscribe([&](const KavCoroutinePtr&, bool stopped) {
        order.push_back(stopped ? "event:stopped" : "event:done");
    });
    // An explicit key is used as it stands, without the class prefix, so the stop and the query
    // below say just "wait".
    CoroutineController::StartCoroutine(jobs.LongWait(5), "wait", false, [&](bool stopped) { order.push_back(stopped ? "cb:stopped" : "cb:done"); });
    StepFrames(2); // the routine begins on the frame after the start and enters its 5 s wait
    EXPECT_EQ(Jobs::log, (std::vector<std::string>{"waiting"}));
    // Stopping frees the key and raises the event immediately. The callback is held back until the
    // 5 s wait has run out, so code that relies on the callback must expect this delay.
    CoroutineController::StopCoroutine("wait");
    EXPECT_EQ(order, (std::vector<std::string>{"event:stopped"}));
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("wait"));
    // At 60 frames per second the wait lasts 300 frames. 2 + 240 = 242 frames is still inside it;
    // the next 61 make 303 and pass its end.
    StepFrames(60 * 4);
    EXPECT_EQ(order.size(), 1u);
    StepFrames(61);
    EXPECT_EQ(order, (std::vector<std::string>{"event:stopped", "cb:stopped"}));
    // The wait ran out, yet the stopped routine was not resumed: "after-wait" is missing.
    EXPECT_EQ(Jobs::log, (std::vector<std::string>{"waiting"}));
}

TEST_F(CoroutineControllerTest, StoppingAnUnknownKeyLogsAndDoesNothing) {
    CoroutineController::StopCoroutine("nope");
    CoroutineController::StopCoroutine(Routine()); // an absent routine: nothing at all
    // Compares the whole list of errors, so it also proves that stopping the absent routine logged
    // nothing.
    EXPECT_EQ(capture.On(Platform::LogChannel::Error),
              (std::vector<std::string>{"[CoroutineController] : Coroutine does NOT exist! Key: nope"}));
}

TEST_F(CoroutineControllerTest, DelayedActionsRunOnRealOrScaledTime) {
    // A time scale of 0 freezes game time while real time goes on, which separates the two kinds
    // of delay.
    Platform::Time::SetTimeScale(0);
    int real = 0, scaled = 0;
    CoroutineController::DoAfterGivenTime(2, [&] { ++real; });
    // The call above shows that real time is the default. The trailing arguments here leave the
    // key empty and switch this delay to scaled time.
    CoroutineController::DoAfterGivenTime(2, [&] { ++scaled; }, {}, false, false);
    // 2 s are 120 frames: 119 fall just short, and two more give 121, one frame to spare for
    // rounding.
    StepFrames(119);
    EXPECT_EQ(real, 0);
    StepFrames(2);
    EXPECT_EQ(real, 1);
    StepFrames(600);
    EXPECT_EQ(scaled, 0); // game time stands still
    Platform::Time::SetTimeScale(1);
    // None of the 719 or so frozen frames counted, so the scaled delay still needs its full two
    // seconds.
    StepFrames(121);
    EXPECT_EQ(scaled, 1);
    EXPECT_EQ(real, 1);
}

TEST_F(CoroutineControllerTest, KeyedDelayedActionFiresOneFrameAfterTheUnkeyedOne) {
    // -1 marks an action that has not run; the ASSERT_GT below stops the test if the unkeyed one
    // never fired.
    int64_t unkeyedFrame = -1, keyedFrame = -1;
    CoroutineController::DoAfterGivenTime(0.1f, [&] { unkeyedFrame = Platform::Time::FrameCount(); });
    CoroutineController::DoAfterGivenTime(0.1f, [&] { keyedFrame = Platform::Time::FrameCount(); }, "delayed");
    StepFrames(30);
    ASSERT_GT(unkeyedFrame, 0);
    EXPECT_EQ(keyedFrame, unkeyedFrame + 1);
}

TEST_F(CoroutineControllerTest, FixedStepAndConditionActions) {
    int fixed = 0, condition = 0;
    bool ready = false;
    CoroutineController::DoAfterFixedUpdate([&] { ++fixed; });
    CoroutineController::DoAfterCondition([&] { return ready; }, [&] { ++condition; }, "cond");
    // Frames of 0.01 s are short enough for the first to pass without a fixed step. By 0.03 s in
    // total exactly one action has run.
    StepFrames(1, 0.01f);
    EXPECT_EQ(fixed, 0);
    StepFrames(2, 0.01f);
    EXPECT_EQ(fixed, 1);
    EXPECT_TRUE(CoroutineController::IsCoroutineRunning("cond"));
    ready = true;
    StepFrames(1);
    EXPECT_EQ(condition, 1);
    // The action ran on the frame that saw the condition true. One more frame is allowed for the
    // key to be released, and the action must not repeat.
    StepFrames(1);
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("cond"));
    EXPECT_EQ(condition, 1);
}

TEST_F(CoroutineControllerTest, HostIsOneKeptObject) {
    CoroutineWorker* worker = CoroutineWorker::Instance();
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->Name(), "_CoroutineWorker");
    EXPECT_TRUE(worker->GetGameObject().IsPersistent());
    EXPECT_EQ(CoroutineWorker::Instance(), worker);
    // The worker has to survive a scene unload, since it hosts the coroutines. The frame stepped
    // afterwards lets the check cover effects that show up a frame later.
    engine.GetScene().UnloadNonPersistent();
    StepFrames(1);
    EXPECT_EQ(CoroutineWorker::Instance(), worker);
}

TEST(CoroutineControllerWithoutEngineTest, StartsAreRefusedAloudAndLeaveTheKeyFree) {
    // The refusals below depend on there being no engine, so the test gives up if one is still
    // alive.
    ASSERT_EQ(Platform::Engine::Current(), nullptr);
    Platform::EngineLog::Capture capture;
    Jobs jobs;
    Jobs::log.clear();
    CoroutineController::StartCoroutine(jobs.Ticking(3), KavroCoroutine::Key("early"));
    // A refused action is dropped, not queued: "late" must not appear in the log even after an
    // engine has started.
    CoroutineController::DoAfterGivenTime(0.1f, [] { Jobs::log.push_back("late"); });
    EXPECT_TRUE(capture.Contains(Platform::LogChannel::Error,
                                 "No engine is running: coroutine early is NOT started. Start it once the engine exists."));
    EXPECT_TRUE(capture.Contains(Platform::LogChannel::Error, "No engine is running: a delayed action is NOT started."));
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("early"));

    // Once an engine runs, the same key starts and runs.
    Platform::Engine engine;
    // Drops the earlier refusals, so the next check sees messages of the second start alone.
    capture.Clear();
    CoroutineController::StartCoroutine(jobs.Ticking(2), KavroCoroutine::Key("early"));
    EXPECT_FALSE(capture.Contains(Platform::LogChannel::Error, "ALREADY exists"));
    for (int i = 0; i < 4; ++i) engine.Step(1 / 60.f);
    // Just the ticks of the second start are there. The refused Ticking(3) would have added its
    // own, up to "tick2".
    EXPECT_EQ(Jobs::log, (std::vector<std::string>{"tick0", "tick1"}));
}
