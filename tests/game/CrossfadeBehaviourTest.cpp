#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/flow/CrossfadeBehaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/ui/Image.h"
#include "support/DebugLogSwitch.h"
#include "support/EngineTest.h"

using Game::Scripts::Behaviours::Transitions::CrossfadeBehaviour;
using namespace Platform;

namespace {

class CrossfadeBehaviourTest : public TestSupport::EngineTest {
protected:
    CrossfadeBehaviourTest() : EngineTest(0.125f) {}
    void SetUp() override {
        GameObject* go = engine.GetScene().CreateGameObject("Crossfade");
        image = go->AddComponent<UI::Image>();
        image->color = Color(0.1f, 0.2f, 0.3f, 1.0f);
        curtain = go->AddComponent<CrossfadeBehaviour>();
        curtain->CrossfadeIn = 0.5f;
        curtain->CrossfadeOut = 1.0f;
    }
    // Frames of 1/8 s until the flag is set; nothing when it stays unset for 100 frames.
    std::optional<int> FramesUntil(const bool& flag) { return StepFramesUntil([&] { return flag; }, 100); }
    bool Active() const { return curtain->GetGameObject().ActiveSelf(); }

    UI::Image* image = nullptr;
    CrossfadeBehaviour* curtain = nullptr;
    std::vector<std::string> log;
};

} // namespace

TEST_F(CrossfadeBehaviourTest, FadesInThenOutOnItsDurationsAndHidesBeforeTheCallback) {
    TestSupport::DebugLogSwitch debugLog; // the transitions are traced with --debug-log
    EngineLog::Capture capture;
    EXPECT_FALSE(Active()); // hidden until the first transition
    bool shown = false;
    curtain->BeginTransition([&] { shown = true; });
    EXPECT_TRUE(capture.Contains(LogChannel::Info, "Begin TRANSITION"));
    EXPECT_TRUE(Active());
    EXPECT_EQ(image->color, Color(0.1f, 0.2f, 0.3f, 0.0f));
    EXPECT_TRUE(curtain->IsFading());
    EXPECT_EQ(FramesUntil(shown), 4); // CrossfadeIn = 0.5 s
    EXPECT_EQ(image->color, Color(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_FALSE(curtain->IsFading());

    bool hidden = false, inactiveWhenCalled = false;
    curtain->EndTransition([&] {
        hidden = true;
        inactiveWhenCalled = !Active();
    });
    EXPECT_TRUE(capture.Contains(LogChannel::Info, "End TRANSITION"));
    engine.Step(0.5f);
    EXPECT_FLOAT_EQ(image->color.a, 0.5f);
    EXPECT_TRUE(Active());
    EXPECT_EQ(FramesUntil(hidden), 4); // the rest of CrossfadeOut = 1 s
    EXPECT_TRUE(inactiveWhenCalled);
    EXPECT_EQ(image->color.a, 0.0f);
    EXPECT_TRUE(CrossfadeBehaviour::Instance() == curtain);
}

TEST_F(CrossfadeBehaviourTest, FadeOutLastsCrossfadeOutTimesTheCurrentAlpha) {
    struct Case {
        float alpha;
        int frames; // of 1/8 s, CrossfadeOut = 1 s
    };
    for (const Case c : {Case{1.0f, 8}, Case{0.5f, 4}, Case{0.25f, 2}, Case{0.0f, 1}}) {
        SCOPED_TRACE(c.alpha);
        bool shown = false, hidden = false;
        curtain->BeginTransition([&] { shown = true; });
        ASSERT_GT(FramesUntil(shown), 0);
        image->color.a = c.alpha; // a curtain left partly faded
        curtain->EndTransition([&] { hidden = true; });
        EXPECT_EQ(FramesUntil(hidden), c.frames);
        EXPECT_FALSE(Active());
    }
}

TEST_F(CrossfadeBehaviourTest, ANewTransitionCompletesTheRunningOneFirstAndARaisedCurtainStaysUp) {
    curtain->BeginTransition([&] { log.push_back("first shown"); });
    engine.Step(0.25f); // half-way in
    curtain->BeginTransition([&] { log.push_back("second shown"); });
    EXPECT_EQ(log, std::vector<std::string>{"first shown"}); // at once, inside the call
    // The curtain is up now and stays up: it never drops to transparent in between, and the
    // new fade has nothing left to close.
    EXPECT_EQ(image->color.a, 1.0f);
    engine.Step(0.125f);
    EXPECT_EQ(log, (std::vector<std::string>{"first shown", "second shown"}));
    EXPECT_EQ(image->color.a, 1.0f);

    // Ending on an opaque curtain: a full fade-out.
    bool hidden = false;
    curtain->EndTransition([&] {
        log.push_back("hidden");
        hidden = true;
    });
    EXPECT_EQ(FramesUntil(hidden), 8);
    EXPECT_EQ(log, (std::vector<std::string>{"first shown", "second shown", "hidden"}));

    // Beginning while fading out runs the fade-out's completion (which hides the curtain)
    // before the curtain is shown again.
    bool shown = false;
    curtain->BeginTransition([&] { shown = true; });
    ASSERT_EQ(FramesUntil(shown), 4);
    curtain->EndTransition([&] { log.push_back(Active() ? "hidden again, still active" : "hidden again"); });
    engine.Step(0.25f);
    EXPECT_FLOAT_EQ(image->color.a, 0.75f);
    shown = false;
    curtain->BeginTransition([&] { shown = true; });
    EXPECT_EQ(log.back(), "hidden again");
    EXPECT_TRUE(Active());
    EXPECT_EQ(image->color.a, 0.0f);
    EXPECT_EQ(FramesUntil(shown), 4);
}

TEST_F(CrossfadeBehaviourTest, TheLevelMayEndTheTransitionFromTheFadeInCallback) {
    // As the game does when a level is ready at once.
    bool hidden = false;
    curtain->BeginTransition([&] { curtain->EndTransition([&] { hidden = true; }); });
    EXPECT_EQ(FramesUntil(hidden), 4 + 8);
    EXPECT_FALSE(Active());
    EXPECT_FALSE(curtain->IsFading());
}

TEST_F(CrossfadeBehaviourTest, FadesRunWhileGameTimeStandsStill) {
    Time::SetTimeScale(0);
    bool shown = false, hidden = false;
    curtain->BeginTransition([&] { shown = true; });
    EXPECT_EQ(FramesUntil(shown), 4);
    curtain->EndTransition([&] { hidden = true; });
    EXPECT_EQ(FramesUntil(hidden), 8);
}

TEST(CrossfadeWithoutImageTest, LogsAnErrorAndCallsBackAtOnce) {
    Engine engine;
    EngineLog::Capture capture;
    auto* curtain = engine.GetScene().CreateGameObject("Bare")->AddComponent<CrossfadeBehaviour>();
    bool shown = false, hidden = false;
    curtain->BeginTransition([&] { shown = true; });
    EXPECT_TRUE(shown);
    EXPECT_EQ(capture.On(LogChannel::Error).size(), 1u);
    curtain->EndTransition([&] { hidden = true; });
    EXPECT_TRUE(hidden);
    curtain->BeginTransition(nullptr); // no callback is fine too
    curtain->EndTransition(nullptr);
}
