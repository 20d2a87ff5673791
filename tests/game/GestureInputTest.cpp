/*
 * Feeds simulated pointer input into the two gesture sources and compares the events they raise,
 * and also tests the list helpers. Both fixtures subscribe recorders to static events and append
 * to a text log, which Take empties so that each check sees only what is new. Input is set first
 * and then a frame is stepped, because the events are raised while the frame runs. The list tests
 * need no scene and call the helpers directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/gameplay/DragInputController.h"
#include "game/gameplay/InputController.h"
#include "game/gameplay/ListExtensions.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "foundation/CoroutineController.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "support/EngineTest.h"

using Game::Scripts::Controllers::InputController;
namespace ListExtensions = Game::Scripts::Helpers::ListExtensions;

namespace {

// Records every gesture event as "kind x,y".
class GestureInputTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        controller = engine.GetScene().CreateGameObject("Input")->AddComponent<InputController>();
        // Builds one recorder per event kind. Coordinates are cut to whole numbers and z is
        // dropped, so the expected strings can be written as plain pixels.
        auto record = [this](const char* kind) {
            return [this, kind](glm::vec3 v) {
                log.push_back(std::string(kind) + " " + std::to_string(static_cast<int>(v.x)) + "," + std::to_string(static_cast<int>(v.y)));
            };
        };
        InputController::PressOccured.Subscribe(record("press"));
        InputController::PressContinues.Subscribe(record("hold"));
        InputController::MoveOccured.Subscribe(record("move"));
        InputController::PressCancelled.Subscribe(record("release"));
    }
    // The exchange hands out the entries and leaves an empty log behind in one step.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    // A full-width 200 px high bar along the bottom of the screen that catches raycasts.
    void AddBottomBar() {
        auto& scene = engine.GetScene();
        auto* canvas = scene.CreateGameObject("Canvas")->AddComponent<Platform::UI::Canvas>();
        auto* go = scene.CreateGameObject("Bar", &canvas->GetTransform());
        auto* rt = go->AddComponent<Platform::UI::RectTransform>();
        // The anchors stretch over the full width, while anchor and pivot at y 0 put the lower
        // edge on the bottom of the screen. A touch at y 50 hits the bar and one at y 900 passes
        // above it.
        rt->anchorMin = {0, 0};
        rt->anchorMax = {1, 0};
        rt->pivot = {0.5f, 0.0f};
        rt->anchoredPosition = {0, 0};
        rt->sizeDelta = {0, 300};
        go->AddComponent<Platform::UI::Image>();
    }

    InputController* controller = nullptr;
    std::vector<std::string> log;
};

} // namespace

TEST_F(GestureInputTest, PressHoldMoveReleaseReportsEachGestureInOrder) {
    Platform::Input::SimulateDown({100, 600});
    StepFrames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"press 100,600", "hold 100,600"})) << "first frame: press and hold";
    EXPECT_TRUE(controller->InputExists());

    StepFrames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"hold 100,600"})) << "held still: no move";

    // Two moves of 3 and 4 pixels in two frames, each reported as its own displacement.
    Platform::Input::SimulateMove({103, 600});
    StepFrames(1);
    // Hold carries the absolute position and comes first; move carries the difference to the
    // previous frame.
    EXPECT_EQ(Take(), (std::vector<std::string>{"hold 103,600", "move 3,0"}));
    Platform::Input::SimulateMove({103, 604});
    StepFrames(1);
    // Measured from the last frame at (103, 600). Counted from the press at (100, 600) it would
    // have been 3,4.
    EXPECT_EQ(Take(), (std::vector<std::string>{"hold 103,604", "move 0,4"}));

    Platform::Input::SimulateUp({103, 604});
    StepFrames(1);
    // The frame of the release reports no hold and no move, only the release with its position.
    EXPECT_EQ(Take(), (std::vector<std::string>{"release 103,604"}));
    EXPECT_FALSE(controller->InputExists());
    StepFrames(1);
    EXPECT_TRUE(Take().empty()) << "nothing while idle";
}

TEST_F(GestureInputTest, APressThatBeginsOnTheUiIsNotReportedButItsReleaseIs) {
    AddBottomBar();
    Platform::Input::SimulateDown({360, 50});
    StepFrames(1);
    Platform::Input::SimulateMove({360, 700}); // dragging off the UI does not make it a press
    StepFrames(1);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(controller->InputExists());
    Platform::Input::SimulateUp({360, 700});
    StepFrames(1);
    // Listeners must accept a release that no press came before, since this one is sent although
    // the gesture was never reported.
    EXPECT_EQ(Take(), (std::vector<std::string>{"release 360,700"}));

    // Off the bar a press is a press.
    Platform::Input::SimulateDown({360, 900});
    StepFrames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"press 360,900", "hold 360,900"}));
}

TEST_F(GestureInputTest, DragReportsEveryFrameDisplacementWithoutThreshold) {
    Platform::Input::SimulateDown({10, 10});
    StepFrames(1);
    // Throws away the press and hold of the first frame.
    Take();
    int total = 0;
    for (int i = 1; i <= 5; ++i) {
        Platform::Input::SimulateMove({10.0f + static_cast<float>(i), 10});
        StepFrames(1);
        // Hold events arrive in these frames too, so entries are picked by prefix: searching
        // backwards from position 0 can only match at the start of the string.
        for (const auto& e : Take())
            if (e.rfind("move", 0) == 0) {
                EXPECT_EQ(e, "move 1,0");
                ++total;
            }
    }
    EXPECT_EQ(total, 5) << "a one-pixel move counts";
}

TEST(ListExtensionsTest, SubsetTakesAnEndIndex) {
    const std::vector<int> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        int start, end;
        std::vector<int> expected;
    };
    // The end is exclusive, so 2 to 5 gives three elements. Bounds outside the list are clipped,
    // as with 8 to 20 or -3 to 2, and a start at or after the end gives an empty result.
    const Case cases[] = {{2, 5, {2, 3, 4}}, {0, 0, {}}, {5, 2, {}}, {8, 20, {8, 9}}, {-3, 2, {0, 1}}};
    for (const auto& c : cases)
        EXPECT_EQ(ListExtensions::Subset(ten, c.start, c.end), c.expected) << c.start << ".." << c.end;
}

TEST(ListExtensionsTest, IndexOfComparesIdentityNotValue) {
    // a and b hold the same number in separate objects. A search by value would stop at index 0
    // when asked for b.
    auto a = std::make_shared<int>(7), b = std::make_shared<int>(7), c = std::make_shared<int>(9);
    const std::vector<std::shared_ptr<int>> list{a, b};
    EXPECT_EQ(ListExtensions::IndexOf(list, b), 1) << "equal value, different object";
    EXPECT_EQ(ListExtensions::IndexOf(list, c), -1);
    int x = 1, y = 1;
    const std::vector<int*> pointers{&x, &y};
    EXPECT_EQ(ListExtensions::IndexOf(pointers, &y), 1);
}

TEST(ListExtensionsTest, ShuffleKeepsTheElementsAndRandomPicksHonourPredicateAndRange) {
    // A plain test has no engine fixture, so it creates the engine itself before it seeds the
    // random generator.
    Platform::Engine engine;
    // The fixed seed makes each run draw the same numbers, so a failure can be repeated.
    Platform::Random::InitState(42);
    std::vector<int> list{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ListExtensions::Shuffle(list);
    // Sorting a copy and comparing it with the start list shows that nothing was lost or doubled;
    // whether the order changed is not checked.
    std::vector<int> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::vector<int> one{5};
    ListExtensions::Shuffle(one);
    EXPECT_EQ(one, std::vector<int>{5});

    std::vector<int> values{1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 50; ++i) {
        // The search draws at random and gives up after 100 tries. With one match among six
        // values, uniform draws would all miss with a chance of (5/6)^100, about one in 80
        // million.
        EXPECT_EQ(*ListExtensions::GetRandomElement<int>(values, [](const int& v) { return v == 4; }), 4);
        // The two numbers are indices with an exclusive end: 2 and 3 are allowed, which hold the
        // values 3 and 4.
        const int ranged = *ListExtensions::GetRandomElement<int>(values, 2, 4);
        EXPECT_TRUE(ranged == 3 || ranged == 4) << ranged;
    }
    // Nothing satisfies the predicate: still an element of the list, after 100 failed draws.
    int calls = 0;
    const int any = *ListExtensions::GetRandomElement<int>(values, [&](const int&) { ++calls; return false; });
    EXPECT_EQ(calls, 100);
    EXPECT_GE(any, 1);
    EXPECT_LE(any, 6);
    // Empty lists and ranges give nothing instead of crashing.
    std::vector<int> none;
    // The result is a pointer into the list, so callers must test for null before they read it
    // whenever the list or range may be empty.
    EXPECT_EQ(ListExtensions::GetRandomElement<int>(none), nullptr);
    EXPECT_EQ(ListExtensions::GetRandomElement<int>(values, 4, 4), nullptr);
    // Both bounds lie beyond the six elements, so nothing is left after clipping to the list.
    EXPECT_EQ(ListExtensions::GetRandomElement<int>(values, 9, 12), nullptr);
}

namespace {

using DragController = Game::Scripts::Helpers::InputController;
using Game::Scripts::Helpers::InputType;

// The drag source on a full-screen catcher image, fed through the real UI event system.
class DragInputTest : public TestSupport::EngineTest {
protected:
    // Call it once per test, before any input: it subscribes the recorders, and the frame at its
    // end lets the new objects start up before a pointer arrives.
    void Make(InputType type) {
        auto& scene = engine.GetScene();
        auto* canvas = scene.CreateGameObject("Canvas")->AddComponent<Platform::UI::Canvas>();
        auto* go = scene.CreateGameObject("Catcher", &canvas->GetTransform());
        auto* rt = go->AddComponent<Platform::UI::RectTransform>();
        // Anchors at opposite corners with no extra size make the image fill its canvas, so a
        // press anywhere lands on it.
        rt->anchorMin = {0, 0};
        rt->anchorMax = {1, 1};
        rt->sizeDelta = {0, 0};
        auto* image = go->AddComponent<Platform::UI::Image>();
        drag = go->AddComponent<DragController>();
        drag->inputType = type;
        drag->_raycastCatcher = image;
        DragController::DragBegin.Subscribe([this](glm::vec3) { log.push_back("begin"); });
        DragController::Dragging.Subscribe([this](glm::vec2, glm::vec2) { log.push_back("drag"); });
        // Scaled values go into a list of their own, which keeps the text log free to show that
        // this mode raises no ordinary drag.
        DragController::ScaledDragging.Subscribe([this](glm::vec3 v) { scaled.push_back(v); });
        DragController::DragEnd.Subscribe([this](const Platform::UI::PointerEventData&) { log.push_back("end"); });
        DragController::Pressed.Subscribe([this](bool on) { log.push_back(on ? "pressed" : "released"); });
        StepFrames(1);
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    DragController* drag = nullptr;
    std::vector<std::string> log;
    std::vector<glm::vec3> scaled;
};

} // namespace

TEST_F(DragInputTest, AShortLocalJoystickDragRaisesNoDragEventsAndItsWaitIsStoppedAtRelease) {
    // At 4000 dpi a drag must move 20 px to count; 15 px passes the UI's own 10 px threshold, so
    // the drag callbacks arrive but the joystick wait keeps holding the drag start back.
    ASSERT_TRUE(Platform::Screen::SetDpi(4000));
    Make(InputType::LocalJoystick);
    Platform::Input::SimulateDown({300, 600});
    StepFrames(1);
    EXPECT_TRUE(DragController::IsPressed());
    // The pointer ends up 5, 12 and then 15 px from the press: beyond 10 px from the second move
    // on, but never at 20.
    for (float x : {305.0f, 312.0f, 315.0f}) {
        Platform::Input::SimulateMove({x, 600});
        StepFrames(1);
    }
    StepFrames(1);
    // The wait is a coroutine looked up by its key, so the test can see it running after the drag
    // callbacks and gone after the release.
    EXPECT_TRUE(KavroCoroutine::CoroutineController::IsCoroutineRunning(DragController::WaitJoystickCoroutineKey));
    Platform::Input::SimulateUp({315, 600});
    StepFrames(1);
    EXPECT_FALSE(KavroCoroutine::CoroutineController::IsCoroutineRunning(DragController::WaitJoystickCoroutineKey));
    StepFrames(1);
    // The end is raised even though no begin was, and it follows the release. Listeners must not
    // take an end as proof that a drag had started.
    EXPECT_EQ(Take(), (std::vector<std::string>{"pressed", "released", "end"})) << "no begin, no drag";
    EXPECT_FALSE(DragController::IsPressed());
    // The dpi is static state shared by the tests, so the default is put back for those that
    // follow.
    ASSERT_TRUE(Platform::Screen::SetDpi(Platform::Screen::DefaultDpi));
}

TEST_F(DragInputTest, ALongDragBeginsOnceAndReportsEveryMove) {
    Make(InputType::LocalJoystick);
    Platform::Input::SimulateDown({300, 600});
    StepFrames(1);
    // Moves of 20 px lead to 380, a distance of 80 px in all, well past the thresholds.
    for (int i = 1; i <= 4; ++i) {
        Platform::Input::SimulateMove({300.0f + 20.0f * static_cast<float>(i), 600});
        StepFrames(1);
    }
    StepFrames(1);
    Platform::Input::SimulateUp({380, 600});
    StepFrames(1);
    std::vector<std::string> got = Take();
    // Makes sure there is something to read before front is called, and leaves room for a press, a
    // begin and two drags.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.front(), "pressed");
    EXPECT_EQ(std::count(got.begin(), got.end(), "begin"), 1);
    // Not exactly four, because the first moves may be used up while the drag start is still held
    // back.
    EXPECT_GE(std::count(got.begin(), got.end(), "drag"), 2);
    EXPECT_EQ(std::count(got.begin(), got.end(), "end"), 1);
    EXPECT_TRUE(drag->Idle());
}

TEST_F(DragInputTest, ScaledScreenSpaceReportsTheScreenFraction) {
    Make(InputType::ScaledScreenSpace);
    Platform::Input::SimulateDown({300, 600});
    StepFrames(1);
    Platform::Input::SimulateMove({360, 640});
    StepFrames(1);
    ASSERT_FALSE(scaled.empty());
    // 360 / 720 and 640 / 1280 are both exactly 0.5 in floating point, so a direct comparison
    // works here.
    EXPECT_EQ(scaled.back(), glm::vec3(0.5f, 0.5f, 0.0f)) << "the centre of a 720 x 1280 screen";
    EXPECT_TRUE(std::count(log.begin(), log.end(), "drag") == 0) << "scaled mode raises nothing else";
}
