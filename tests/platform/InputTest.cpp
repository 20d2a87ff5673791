/*
 * Tests the pointer from three sides: parsing of script text, latching of simulated events into
 * per-frame state, and timed playback of a script through the same Input calls. A probe component
 * records what Update sees, and the fixture steps the engine one frame at a time and compares that
 * record. Simulated events wait in a queue until the next step, so the tests feed first and step
 * afterwards. The last test covers Screen, whose height turns the scripts' top-left points into
 * bottom-left screen points. Input and Screen are reached through static calls, so some tests
 * build a second Engine to show that nothing carries over.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "platform/input/InputScript.h"
#include "platform/input/InputScriptPlayer.h"
#include "platform/ui/EventSystem.h"
#include "support/EngineTest.h"

using namespace Platform;

namespace {

// At 60 frames a second a script time t falls due on frame t * 60, rounded up: 0.5 s is frame 30
// and 0.51 s is frame 31.
constexpr float kFrame = 1.0f / 60.0f;

// Equality is memberwise and exact, floats included, so expected positions must be values that
// come through without rounding.
struct FrameState {
    int64_t frame;
    bool down, held, up;
    glm::vec2 position;
    bool operator==(const FrameState&) const = default;
};

// GoogleTest uses this to print a failed comparison as flags and a position instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const FrameState& s) {
    return os << "{frame " << s.frame << (s.down ? " down" : "") << (s.held ? " held" : "") << (s.up ? " up" : "")
              << " at " << s.position.x << "," << s.position.y << "}";
}

// What gameplay code sees of the pointer in Update, frame by frame.
class PointerProbe : public Component {
public:
    // Grows by one entry per Update, so the last entry belongs to the frame just stepped.
    std::vector<FrameState> frames;

protected:
    void Update() override {
        frames.push_back({Time::FrameCount(), Input::PointerDown(), Input::PointerHeld(), Input::PointerUp(),
                          Input::PointerPosition()});
    }
};

class InputTest : public TestSupport::EngineTest {
protected:
    // The base class is constructed before this member, so its engine already exists when the
    // initializer runs.
    PointerProbe* probe = engine.GetScene().CreateGameObject("probe")->AddComponent<PointerProbe>();

    // Relies on the probe's Update having run during this step; without that, back() would give an
    // older frame or fail on an empty list.
    FrameState Step() {
        engine.Step(kFrame);
        return probe->frames.back();
    }
};

// Gives a braced list a concrete type, which EXPECT_EQ cannot deduce by itself.
std::vector<ScriptedPointerEvent> Events(std::initializer_list<ScriptedPointerEvent> list) { return list; }

} // namespace

// ---- script parsing --------------------------------------------------------------------------

TEST(InputScriptParse, ReadsEventsSkippingCommentsBlankLinesAndLineEndings) {
    const std::string text =
        "# a tap, then a drag\n"
        "\n"
        "0.5 down 100 200\r\n"
        "  0.5\tup   100 200   # same instant\n"
        "1 down 10.25 -3\n"
        "1.25e0 move 12 4e1\n"
        "2 up 12 40";
    const InputScript script = InputScript::Parse(text, "tap.txt");
    ASSERT_TRUE(script.Ok()) << script.ErrorText();
    EXPECT_EQ(script.events, Events({{0.5, PointerPhase::Down, {100, 200}, 3},
                                     {0.5, PointerPhase::Up, {100, 200}, 4},
                                     {1.0, PointerPhase::Down, {10.25f, -3}, 5},
                                     {1.25, PointerPhase::Move, {12, 40}, 6},
                                     {2.0, PointerPhase::Up, {12, 40}, 7}}));
}

// Having nothing to play is not an error, so Ok() alone does not promise that there are events.
TEST(InputScriptParse, EmptyOrCommentOnlyScriptsAreValidAndEmpty) {
    for (const char* text : {"", "\n\n", "# nothing\n   # at all"}) {
        const InputScript script = InputScript::Parse(text);
        EXPECT_TRUE(script.Ok()) << text;
        EXPECT_TRUE(script.events.empty()) << text;
    }
}

TEST(InputScriptParse, MalformedLinesAreNamedWithTheirLineNumbers) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A number must use up its whole field, so "2px" fails, and inf and nan are refused although
    // C-style parsing accepts them. Event names are case-sensitive. The last case also shows that
    // a move needs no press before it, while an up does.
    const Case cases[] = {
        {"0.5 down 10", "s.txt:1: expected 4 fields \"<seconds> <down|move|up> <x> <y>\", got 3"},
        {"0.5 down 10 20 30", "s.txt:1: expected 4 fields \"<seconds> <down|move|up> <x> <y>\", got 5"},
        {"# header\n\nsoon down 1 2", "s.txt:3: seconds \"soon\" is not a number"},
        {"-1 down 1 2", "s.txt:1: seconds must not be negative, got -1"},
        {"inf down 1 2", "s.txt:1: seconds \"inf\" is not a number"},
        {"0 press 1 2", "s.txt:1: unknown event \"press\"; expected down, move or up"},
        {"0 Down 1 2", "s.txt:1: unknown event \"Down\"; expected down, move or up"},
        {"0 down left 2", "s.txt:1: x \"left\" is not a number"},
        {"0 down 1 nan", "s.txt:1: y \"nan\" is not a number"},
        {"0 down 1 2px", "s.txt:1: y \"2px\" is not a number"},
        {"1 down 1 2\n0.5 up 1 2", "s.txt:2: time 0.5 is earlier than 1 on line 1"},
        {"0 down 1 2\n1 down 1 2", "s.txt:2: down while the pointer is already down (since line 1)"},
        {"0 move 1 2\n0 up 1 2", "s.txt:2: up while the pointer is not down"},
    };
    for (const Case& c : cases) {
        const InputScript script = InputScript::Parse(c.text, "s.txt");
        // Must be an ASSERT, because the next line indexes the list and would read past its end if
        // no error had been reported.
        ASSERT_EQ(script.errors.size(), 1u) << c.text << "\n" << script.ErrorText();
        EXPECT_EQ(script.errors[0], c.error);
        EXPECT_TRUE(script.events.empty()) << "a bad script must not half play: " << c.text;
    }
}

TEST(InputScriptParse, ReportsEveryBadLineAndKeepsCheckingAfterOne) {
    const InputScript script = InputScript::Parse("0 down 1 2\nbad\n1 up 1 2\n2 up 1 2\n3 hover 1 2\n", "s");
    EXPECT_EQ(script.errors, (std::vector<std::string>{"s:2: expected 4 fields \"<seconds> <down|move|up> <x> <y>\", got 1",
                                                      "s:4: up while the pointer is not down",
                                                      "s:5: unknown event \"hover\"; expected down, move or up"}));
    // Each message ends with a newline, the last one too.
    EXPECT_EQ(script.ErrorText(), script.errors[0] + "\n" + script.errors[1] + "\n" + script.errors[2] + "\n");
}

TEST(InputScriptParse, LoadsFilesAndNamesUnreadableOnes) {
    // A folder of this process's own: other test runs may be going on at the same time.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("input_script_test-" + std::to_string(::getpid()));
    // A process id can come round again, so remains of an earlier run are removed before the
    // folder is made.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto good = dir / "good.txt";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Load opens it.
    std::ofstream(good) << "0 down 5 6\n0.1 up 5 6\n";
    const InputScript loaded = InputScript::Load(good);
    ASSERT_TRUE(loaded.Ok()) << loaded.ErrorText();
    EXPECT_EQ(loaded.events.size(), 2u);

    const auto bad = dir / "bad.txt";
    std::ofstream(bad) << "0 down 5\n";
    // Load puts the full path where Parse puts the name it was given, so errors from both read
    // alike.
    EXPECT_EQ(InputScript::Load(bad).errors, std::vector<std::string>{bad.string() + ":1: expected 4 fields \"<seconds> <down|move|up> <x> <y>\", got 3"});

    const auto missing = dir / "missing.txt";
    EXPECT_EQ(InputScript::Load(missing).errors, std::vector<std::string>{missing.string() + ": cannot read the input script"});
    EXPECT_EQ(InputScript::Load(dir).errors.size(), 1u) << "a folder is not a script";
    std::filesystem::remove_all(dir);
}

// ---- latching --------------------------------------------------------------------------------

TEST_F(InputTest, DownHeldAndUpAreLatchedPerFrame) {
    // With no input yet, the first frame shows a released pointer at the origin.
    EXPECT_EQ(Step(), (FrameState{1, false, false, false, {0, 0}}));
    Input::SimulateDown({100, 200});
    EXPECT_EQ(Input::PointerDown(), false) << "nothing changes before the next frame starts";
    // PointerDown is an edge that lasts one frame. Held starts on the same frame and goes on until
    // the release.
    EXPECT_EQ(Step(), (FrameState{2, true, true, false, {100, 200}}));
    EXPECT_EQ(Step(), (FrameState{3, false, true, false, {100, 200}}));
    Input::SimulateMove({103, 204});
    EXPECT_EQ(Step(), (FrameState{4, false, true, false, {103, 204}}));
    // The delta runs from the last frame's position: (103 - 100, 204 - 200) = (3, 4).
    // PressPosition stays where the press began, and a frame without motion brings the delta back
    // to zero.
    EXPECT_EQ(Input::PointerDelta(), glm::vec2(3, 4));
    EXPECT_EQ(Input::PressPosition(), glm::vec2(100, 200));
    EXPECT_EQ(Step(), (FrameState{5, false, true, false, {103, 204}}));
    EXPECT_EQ(Input::PointerDelta(), glm::vec2(0, 0));
    Input::SimulateUp({110, 210});
    // Held is already false on the frame that reports the release, and the position is that of the
    // up event.
    EXPECT_EQ(Step(), (FrameState{6, false, false, true, {110, 210}}));
    EXPECT_EQ(Step(), (FrameState{7, false, false, false, {110, 210}}));
}

TEST_F(InputTest, ATapWithinOneFrameReportsBothEdgesAndEndsReleased) {
    Input::SimulateDown({5, 5});
    Input::SimulateMove({6, 5});
    Input::SimulateUp({7, 5});
    // Held tells the state at the end of the frame, so it stays false here, while the two edges
    // record that both changes took place. A tap shorter than a frame is therefore visible only
    // through the edges.
    EXPECT_EQ(Step(), (FrameState{1, true, false, true, {7, 5}}));
    EXPECT_EQ(std::vector<PointerEvent>(Input::FrameEvents().begin(), Input::FrameEvents().end()),
              (std::vector<PointerEvent>{{PointerPhase::Down, {5, 5}, 0}, {PointerPhase::Move, {6, 5}, 0}, {PointerPhase::Up, {7, 5}, 0}}));
    // The event list belongs to a single frame; a step without input leaves it empty.
    Step();
    EXPECT_TRUE(Input::FrameEvents().empty());
}

TEST_F(InputTest, ImpossibleTransitionsAndOtherFingersAreDropped) {
    Input::SimulateUp({1, 1}); // nothing is down
    // The refused up does not move the pointer either, so the position is still the origin.
    EXPECT_EQ(Step(), (FrameState{1, false, false, false, {0, 0}}));

    Input::SimulateDown({10, 10});
    Input::SimulateDown({20, 20});        // already down
    Input::SimulateDown({30, 30}, 1);     // a second finger
    Input::SimulateMove({40, 40}, 1);
    // Only the first down counts. Neither the repeated press nor the second finger changes the
    // position, and the frame's list holds one event instead of four.
    EXPECT_EQ(Step(), (FrameState{2, true, true, false, {10, 10}}));
    EXPECT_EQ(Input::FrameEvents().size(), 1u);

    // While a press is active it belongs to the finger that began it, so another finger's up must
    // not end it.
    Input::SimulateUp({50, 50}, 1); // the second finger lifts: not our press
    EXPECT_EQ(Step(), (FrameState{3, false, true, false, {10, 10}}));
    Input::SimulateUp({12, 12});
    EXPECT_EQ(Step(), (FrameState{4, false, false, true, {12, 12}}));

    Input::SimulateDown({60, 60}, 1); // once free, any finger may press
    EXPECT_EQ(Step(), (FrameState{5, true, true, false, {60, 60}}));
}

TEST_F(InputTest, MovesOfOneFrameMergeButKeepTheirPlaceBetweenPresses) {
    // Each new move replaces the pending move directly before it, so only x = 50 is left in the
    // queue.
    for (int i = 1; i <= 50; ++i) Input::SimulateMove({static_cast<float>(i), 0});
    EXPECT_EQ(Input::PendingCount(), 1u) << "a burst of mouse motion is one event";
    // A press or release ends the merging. 51 and 52 collapse into 52, but 60 lies behind the Up
    // and stays a separate event. Merging across that edge would make the release appear at the
    // wrong place.
    Input::SimulateDown({50, 0});
    Input::SimulateMove({51, 0});
    Input::SimulateMove({52, 0});
    Input::SimulateUp({52, 0});
    Input::SimulateMove({60, 0});
    Step();
    EXPECT_EQ(std::vector<PointerEvent>(Input::FrameEvents().begin(), Input::FrameEvents().end()),
              (std::vector<PointerEvent>{{PointerPhase::Move, {50, 0}, 0},
                                         {PointerPhase::Down, {50, 0}, 0},
                                         {PointerPhase::Move, {52, 0}, 0},
                                         {PointerPhase::Up, {52, 0}, 0},
                                         {PointerPhase::Move, {60, 0}, 0}}));
}

// The input systems are added on first use. The inner scope destroys the first engine before the
// next one is built, with a press held and a release still queued, so leftover static state would
// show up in the second engine.
TEST(InputEngine, FeedingAddsTheInputAndEventSystemsAndTeardownForgetsThePointer) {
    {
        Engine engine;
        EXPECT_EQ(engine.FindSystem<InputSystem>(), nullptr);
        Input::SimulateDown({1, 2});
        EXPECT_NE(engine.FindSystem<InputSystem>(), nullptr);
        EXPECT_NE(engine.FindSystem<UI::EventSystem>(), nullptr);
        engine.Step(kFrame);
        EXPECT_TRUE(Input::PointerHeld());
        Input::SimulateUp({1, 2}); // left pending
    }
    Engine next;
    EXPECT_FALSE(Input::PointerHeld());
    EXPECT_EQ(Input::PendingCount(), 0u);
    EXPECT_EQ(Input::PointerPosition(), glm::vec2(0, 0));
}

// ---- script playback -------------------------------------------------------------------------

TEST_F(InputTest, ScriptEventsArriveInTheFrameTheirTimeComesInScriptOrder) {
    const InputScript script = InputScript::Parse(
        "0.5 down 100 200\n"   // due exactly at frame 30 (30/60 s)
        "0.51 move 110 210\n"  // frame 31
        "1 move 120 220\n"     // frame 60: all three in one frame, in order
        "1 up 120 220\n"
        "1 down 300 400\n"
        "2 up 300 400\n");
    ASSERT_TRUE(script.Ok()) << script.ErrorText();
    auto player = InputScriptPlayer::Install(script.events);

    std::vector<FrameState> seen;
    std::vector<std::vector<PointerEvent>> frameEvents;
    // The last event is due at 2 s, which is frame 120; the remaining ten frames show that nothing
    // more happens.
    for (int i = 0; i < 130; ++i) {
        const FrameState s = Step();
        // Keeps only frames with an edge or a new position. Skipped frames did not move, so
        // comparing with the last kept frame equals comparing with the frame before.
        if (s.down || s.up || s.position != (seen.empty() ? glm::vec2(0) : seen.back().position)) {
            seen.push_back(s);
            frameEvents.emplace_back(Input::FrameEvents().begin(), Input::FrameEvents().end());
        }
        // One frame before the 1 s group, only the 0.5 s and 0.51 s events have been played.
        if (s.frame == 59) EXPECT_EQ(player->Played(), 2u);
    }
    // Screen points are bottom-left: y = 1280 - script y.
    EXPECT_EQ(seen, (std::vector<FrameState>{{30, true, true, false, {100, 1080}},
                                             {31, false, true, false, {110, 1070}},
                                             {60, true, true, true, {300, 880}},
                                             {120, false, false, true, {300, 880}}}));
    // Index 2 is frame 60, where three events fall together: move to y = 1280 - 220 = 1060, up
    // there, then down at y = 1280 - 400 = 880. The frame reports both edges and ends held,
    // because the down comes last.
    EXPECT_EQ(frameEvents[2], (std::vector<PointerEvent>{{PointerPhase::Move, {120, 1060}, 0},
                                                         {PointerPhase::Up, {120, 1060}, 0},
                                                         {PointerPhase::Down, {300, 880}, 0}}));
    EXPECT_TRUE(player->Finished());
    EXPECT_EQ(player->Remaining(), 0u);
}

// 0.1 s is 6 frames of real time. If the player followed scaled time, a scale of 0.25 would delay
// the press to frame 24. The height of 640 gives y = 640 - 40 = 600.
TEST_F(InputTest, ScriptTimeIsUnscaledAndTopLeftFollowsTheScreenHeight) {
    Screen::SetResolution(360, 640);
    Time::SetTimeScale(0.25f);
    InputScriptPlayer::Install(Events({{0.1, PointerPhase::Down, {10, 40}, 1}}));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Step().down);
    EXPECT_EQ(Step(), (FrameState{6, true, true, false, {10, 600}}));
}

// ---- screen ------------------------------------------------------------------------------------

TEST(ScreenTest, DefaultsSettersChangeEventAndReset) {
    {
        Engine engine;
        EXPECT_EQ(Screen::width(), 720);
        EXPECT_EQ(Screen::height(), 1280);
        EXPECT_EQ(Screen::dpi(), 320.0f);
        int changes = 0;
        // Counts notifications: one for the new resolution and one for the new dpi, none for the
        // repeated resolution.
        Screen::Changed.Subscribe([&] { ++changes; });

        EXPECT_TRUE(Screen::SetResolution(1080, 1920));
        EXPECT_TRUE(Screen::SetResolution(1080, 1920)); // no change, no event
        EXPECT_TRUE(Screen::SetDpi(480));
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(Screen::Size(), glm::vec2(1080, 1920));
        // Only y is flipped, 1920 - 20 = 1900, and ToTopLeft undoes it.
        EXPECT_EQ(Screen::FromTopLeft({10, 20}), glm::vec2(10, 1900));
        EXPECT_EQ(Screen::ToTopLeft(Screen::FromTopLeft({10, 20})), glm::vec2(10, 20));

        // Each of the four refused calls logs one error and returns false. The old values stay and
        // no change event is raised.
        EngineLog::Capture log;
        EXPECT_FALSE(Screen::SetResolution(0, 100));
        EXPECT_FALSE(Screen::SetResolution(100, -5));
        EXPECT_FALSE(Screen::SetDpi(0));
        EXPECT_FALSE(Screen::SetDpi(std::numeric_limits<float>::quiet_NaN()));
        EXPECT_EQ(log.On(LogChannel::Error).size(), 4u);
        EXPECT_TRUE(log.Contains(LogChannel::Error, "Screen: refused resolution 0x100"));
        EXPECT_EQ(Screen::width(), 1080);
        EXPECT_EQ(Screen::dpi(), 480.0f);
        EXPECT_EQ(changes, 2);
    }
    // A new engine starts from the default screen with no subscribers. The earlier subscriber
    // refers to a local counter that no longer exists, so it must not be called again.
    Engine next;
    EXPECT_EQ(Screen::Size(), glm::vec2(720, 1280));
    EXPECT_EQ(Screen::dpi(), 320.0f);
    EXPECT_EQ(Screen::Changed.Count(), 0u);
}
