/*
 * Checks scripted input from both ends: how lines such as "0.5 pause" parse into ordered events or
 * named errors, and how an installed player replays the events while an Engine is stepped. The
 * parsing test needs no engine; the replay tests build one first and keep the returned player in
 * scope while they step. Scene callbacks are seen through a shared list of strings, key presses
 * through counters subscribed to the two Pressed events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/input/BackButton.h"
#include "platform/input/DeveloperKey.h"
#include "platform/input/InputScript.h"
#include "platform/input/InputScriptPlayer.h"

using namespace Platform;

namespace {

// Shared by all recorders, so a test that reads it clears it first.
std::vector<std::string> g_seen;

class LifecycleRecorder : public Component {
protected:
    void OnApplicationPause(bool p) override { g_seen.push_back(p ? "pause" : "resume"); }
    void OnApplicationFocus(bool f) override { g_seen.push_back(f ? "focus" : "unfocus"); }
};

} // namespace

TEST(InputScriptLifecycle, LinesParseBesidePointerEventsAndBadOnesAreNamed) {
    const auto script = InputScript::Parse("0.5 pause\n0.5 down 1 2\n1 resume # back\n2 unfocus\n2 up 1 2\n3 focus\n4 back\n4 f1\n", "s");
    ASSERT_TRUE(script.Ok()) << script.ErrorText();
    std::vector<ScriptedLifecycle> kinds;
    for (const auto& e : script.events) kinds.push_back(e.lifecycle);
    // The down and up lines come out with lifecycle None and keep their place, so entry 1 sits
    // between pause and resume. The text after # adds no event.
    EXPECT_EQ(kinds, (std::vector{ScriptedLifecycle::Pause, ScriptedLifecycle::None, ScriptedLifecycle::Resume,
                                  ScriptedLifecycle::Unfocus, ScriptedLifecycle::None, ScriptedLifecycle::Focus,
                                  ScriptedLifecycle::Back, ScriptedLifecycle::DeveloperKey}));

    // Each text gives one error and no events, even "2 pause\n1 resume", whose first line would be
    // valid alone.
    const std::pair<const char*, const char*> bad[] = {
        {"1 sleep", "s:1: unknown event \"sleep\"; expected pause, resume, focus, unfocus, back or f1"},
        {"x pause", "s:1: seconds \"x\" is not a number"},
        {"-1 pause", "s:1: seconds must not be negative, got -1"},
        {"2 pause\n1 resume", "s:2: time 1 is earlier than 2 on line 1"},
        {"1 pause now", "s:1: expected 4 fields \"<seconds> <down|move|up> <x> <y>\", got 3"},
    };
    for (const auto& [text, error] : bad) {
        const auto parsed = InputScript::Parse(text, "s");
        EXPECT_EQ(parsed.errors, std::vector<std::string>{error}) << text;
        EXPECT_TRUE(parsed.events.empty());
    }
}

TEST(InputScriptLifecycle, ThePlayerHandsTheChangesToTheSceneWhenTheirTimeComes) {
    g_seen.clear();
    Engine engine;
    engine.GetScene().CreateGameObject("r")->AddComponent<LifecycleRecorder>();
    auto script = InputScript::Parse("0.1 pause\n0.3 resume\n0.3 unfocus\n0.5 focus\n");
    ASSERT_TRUE(script.Ok());
    auto player = InputScriptPlayer::Install(std::move(script.events));
    engine.Step(0.1f);
    engine.Step(0.1f);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"pause"}));
    // Four more steps bring the clock to 0.6, past the last line. Resume and unfocus share the
    // time 0.3 and have to arrive in script order.
    for (int i = 0; i < 4; ++i) engine.Step(0.1f);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"pause", "resume", "unfocus", "focus"}));
    EXPECT_TRUE(player->Finished());
}

TEST(InputScriptLifecycle, KeyLinesPressTheBackButtonAndTheDeveloperKeyInTheirFrame) {
    Engine engine;
    int back = 0, developer = 0;
    BackButton::Pressed.Subscribe([&back] { ++back; });
    DeveloperKey::Pressed.Subscribe([&developer] { ++developer; });
    auto script = InputScript::Parse("0.15 back\n0.25 f1\n0.25 f1\n");
    ASSERT_TRUE(script.Ok()) << script.ErrorText();
    auto player = InputScriptPlayer::Install(std::move(script.events));
    // Pressed in the frame whose start reaches their time, raised at the next frame's start, once each.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 0}, {1, 0}, {1, 2}, {1, 2}};
    // Back at 0.15 is pressed in the 0.2 frame and counted in the third; both f1 lines at 0.25
    // count in the fourth, as two presses.
    for (const auto& [wantBack, wantDeveloper] : expected) {
        engine.Step(0.1f);
        EXPECT_EQ(back, wantBack);
        EXPECT_EQ(developer, wantDeveloper);
    }
}
