/*
 * Drives tweens through a real engine in fixed frames and compares values, callback order and
 * handle state with numbers worked out by hand. A test usually creates tweens through Tweens or
 * the DO functions, steps the engine, then reads the animated value and a log that the callbacks
 * fill. Most timing tests use quarter-second frames, so a one-second tween is at 1/4, 1/2, 3/4 and
 * its end after successive frames. Later tests cover sequences, destroyed targets, callbacks that
 * alter the running tweens, slot reuse and allocation while stepping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/motion/TweenManager.h"
#include "support/EngineTest.h"

using namespace Platform;

// Under AddressSanitizer (the test build) its allocator hooks count heap allocations, so the
// steady-state test can see that stepping tweens allocates nothing.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define ROOFSHOT_COUNTS_ALLOCATIONS 1
#endif
#endif

namespace {
// Grows with allocations made anywhere in the process once the hook is installed, so a test
// compares two readings and does not expect an absolute number.
size_t g_allocations = 0;
#ifdef ROOFSHOT_COUNTS_ALLOCATIONS
// Called from inside the allocator, so it must not allocate: that would call the hook again.
void CountAllocation(const volatile void*, size_t) { ++g_allocations; }
void IgnoreFree(const volatile void*) {}
#endif
bool CountAllocations() {
#ifdef ROOFSHOT_COUNTS_ALLOCATIONS
    // A static local, so the hooks go in once however often this is called; a second installation
    // would count each allocation twice. The installer returns 0 when it fails, which makes the
    // caller skip its measurement.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree) != 0;
    return installed;
#else
    return false;
#endif
}
} // namespace

namespace {

constexpr Ease AllEases[] = {Ease::Linear,   Ease::InSine,    Ease::OutSine,    Ease::InOutSine, Ease::InQuad,  Ease::OutQuad,
                             Ease::InOutQuad, Ease::InCubic,  Ease::OutCubic,   Ease::InOutCubic, Ease::InExpo, Ease::OutExpo,
                             Ease::InOutExpo, Ease::InBack,   Ease::OutBack,    Ease::InOutBack};
// Stops the build when an ease is added to the enum's count but not to this list, which the tests
// loop over and index by EaseCount.
static_assert(std::size(AllEases) == EaseCount);

// A component with the members the UI tweens use.
class Swatch : public Component {
public:
    Color color = Color::White();
    float FillAmount() const { return _fill; }
    void SetFillAmount(float v) { _fill = v; }
    glm::vec2 anchoredPosition{0, 0};

private:
    float _fill = 0;
};

// Fixture with an engine whose frames last 0.25 s. Quarters are exact in binary floating point,
// which is why many tests can compare floats with EXPECT_EQ.
class TweenTest : public TestSupport::EngineTest {
protected:
    TweenTest() : EngineTest(0.25f) {}
    Transform& NewTransform(const char* name = "t") { return engine.GetScene().CreateGameObject(name)->GetTransform(); }
    // A float tween of `value` (no target).
    Tween Float(float to, float duration) {
        // Both lambdas hold `this`, so the tween reads and writes the fixture's one `value`. Two
        // of these running together write to the same float.
        return Tweens::To([this] { return value; }, [this](float v) { value = v; }, to, duration);
    }

    float value = 0;
    std::vector<std::string> log;
};

float YawOf(const Transform& t) { return EulerFromQuaternion(t.LocalRotation()).y; }

// q and -q are the same rotation and give dot products of opposite sign, hence the inner abs. The
// dot product is the cosine of half the angle between the two, so the default tolerance accepts a
// difference of about 1.6 degrees.
bool SameRotation(const glm::quat& a, const glm::quat& b, float tolerance = 1e-4f) {
    return std::abs(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))) - 1.0f) < tolerance;
}

} // namespace

// ---- eases ------------------------------------------------------------------------------------

TEST(EaseTest, CurvesStartAtZeroEndAtOneAndHaveTheirShape) {
    struct Case {
        Ease ease;
        float atHalf; // the curve's value half-way
    };
    // An out curve is its in curve turned round, out(t) = 1 - in(1 - t), so the half-way values of
    // a pair add up to 1: 0.125 and 0.875 for cubic, -0.0876975 and 1.0876975 for back. The
    // symmetric in-out curves pass through 0.5.
    const Case cases[] = {
        {Ease::Linear, 0.5f},        {Ease::InSine, 1.0f - std::cos(0.25f * 3.14159265f)},
        {Ease::OutSine, std::sin(0.25f * 3.14159265f)}, {Ease::InOutSine, 0.5f},
        {Ease::InQuad, 0.25f},       {Ease::OutQuad, 0.75f},
        {Ease::InOutQuad, 0.5f},     {Ease::InCubic, 0.125f},
        {Ease::OutCubic, 0.875f},    {Ease::InOutCubic, 0.5f},
        {Ease::InExpo, 0.03125f},    {Ease::OutExpo, 0.96875f},
        {Ease::InOutExpo, 0.5f},     {Ease::InBack, -0.0876975f},
        {Ease::OutBack, 1.0876975f}, {Ease::InOutBack, 0.5f},
    };
    // Fails when an ease joins AllEases without a row here.
    ASSERT_EQ(std::size(cases), std::size(AllEases));
    for (const Case& c : cases) {
        SCOPED_TRACE(ToString(c.ease));
        // Exact at both ends, without a tolerance, since a tween must not begin or finish slightly
        // off.
        EXPECT_EQ(Easing::Evaluate(c.ease, 0.0f), 0.0f);
        EXPECT_EQ(Easing::Evaluate(c.ease, 1.0f), 1.0f);
        EXPECT_NEAR(Easing::Evaluate(c.ease, 0.5f), c.atHalf, 1e-5f);
        // No jumps: the in-out curves meet in the middle and nothing leaps near the ends.
        EXPECT_NEAR(Easing::Evaluate(c.ease, 0.4999f), Easing::Evaluate(c.ease, 0.5001f), 2e-3f);
        // The tolerance leaves room for exponential curves: 2^(10(t - 1)) is about 0.001 at t = 0,
        // so a curve of that kind pinned to 0 there makes a step of that size.
        EXPECT_NEAR(Easing::Evaluate(c.ease, 0.0001f), 0.0f, 2e-3f);
        EXPECT_NEAR(Easing::Evaluate(c.ease, 0.9999f), 1.0f, 2e-3f);
    }
    // The back curves overshoot; the others stay within 0..1.
    EXPECT_GT(Easing::Evaluate(Ease::OutBack, 0.7f), 1.0f);
    EXPECT_LT(Easing::Evaluate(Ease::InBack, 0.3f), 0.0f);
    for (Ease e : {Ease::InQuad, Ease::OutCubic, Ease::InOutExpo, Ease::OutSine})
        for (float t = 0; t <= 1.0f; t += 0.01f) {
            EXPECT_GE(Easing::Evaluate(e, t), 0.0f);
            EXPECT_LE(Easing::Evaluate(e, t), 1.0f);
        }
}

// Exact equality is the point here: the end value itself has to be written at the end, whatever
// rounding the interpolation brings.
TEST_F(TweenTest, EveryEaseLandsExactlyOnTheEndValue) {
    struct Values {
        float from, to;
    };
    // The last pair shows why interpolating is not enough. Floats near 10000 are about 0.001
    // apart, so from + (to - from) gives roughly -0.00293 and not -0.003.
    const Values pairs[] = {{0.1f, 0.7f}, {-3.3f, 12.9f}, {1e4f, -0.003f}};
    for (Ease ease : AllEases)
        for (const Values& v : pairs) {
            SCOPED_TRACE(std::string(ToString(ease)) + " " + std::to_string(v.from) + " -> " + std::to_string(v.to));
            value = v.from;
            Transform& t = NewTransform();
            t.SetLocalPosition({v.from, -v.from, 0.3f});
            Swatch* swatch = t.GetGameObject().AddComponent<Swatch>();
            swatch->color = Color(0.1f, 0.2f, 0.3f, 0.4f);
            const glm::vec3 endPos(v.to, 0.7f, -2.9f);
            const Color endColor(0.9f, 0.33f, 0.0f, 0.77f);
            bool done = false;
            Float(v.to, 0.7f).SetEase(ease).OnComplete([&] { done = true; });
            DOLocalMove(t, endPos, 0.7f).SetEase(ease);
            DOScale(t, endPos, 0.3f).SetEase(ease);
            DOColor(*swatch, endColor, 0.45f).SetEase(ease);
            DOFillAmount(*swatch, 0.3f, 0.45f).SetEase(ease);
            // Frame times that never add up to the durations exactly.
            for (int i = 0; i < 50; ++i) engine.Step(1 / 60.f);
            // The 50 frames add up to about 0.83 s, past the longest duration of 0.7 s.
            EXPECT_TRUE(done);
            EXPECT_EQ(value, v.to);
            EXPECT_EQ(t.LocalPosition(), endPos);
            EXPECT_EQ(t.LocalScale(), endPos);
            EXPECT_EQ(swatch->color, endColor);
            EXPECT_EQ(swatch->FillAmount(), 0.3f);
            // Nothing may be left running: the completion callback refers to `done`, which ends
            // with this iteration, and the next one reuses `value`.
            EXPECT_EQ(Tweens::ActiveCount(), 0u);
        }
}

TEST_F(TweenTest, RotationsEndOnTheirTargetTheShortestWay) {
    Transform& t = NewTransform();
    // From 170 to -170 is 20 degrees by way of 180 but 340 by way of 0. Interpolating the plain
    // angles would take the long way and show yaw 0 at half time.
    t.SetLocalEulerAngles({0, 170, 0});
    DOLocalRotate(t, {0, -170, 0}, 1.0f).SetEase(Ease::Linear);
    StepFrames(2); // half-way
    EXPECT_NEAR(YawOf(t), 180.0f, 1e-3f); // through 180, not back through 0
    StepFrames(2);
    EXPECT_TRUE(SameRotation(t.LocalRotation(), QuaternionFromEuler({0, -170, 0})));

    // World rotation under a turned parent; an overshooting ease still lands on the target.
    Transform& parent = NewTransform("parent");
    parent.SetLocalEulerAngles({0, 90, 0});
    Transform& child = engine.GetScene().CreateGameObject("child", &parent)->GetTransform();
    // The target is in world space: under a parent turned by 90 the child must end with a local
    // yaw of -45. Three frames are 0.75 s, past the 0.5 s duration.
    DORotateQuaternion(child, QuaternionFromEuler({0, 45, 0}), 0.5f).SetEase(Ease::OutBack);
    StepFrames(3);
    EXPECT_TRUE(SameRotation(child.Rotation(), QuaternionFromEuler({0, 45, 0})));
}

// ---- killing and completing --------------------------------------------------------------------

TEST_F(TweenTest, KillWithAndWithoutCompleting) {
    struct Case {
        bool complete;
        float expectedValue;
        std::vector<std::string> expectedLog;
    };
    // One frame is a quarter of the way from 0 to 10, hence 2.5. Killing with completion first
    // writes the end value, which brings a second "update", then reports "complete" and last
    // "kill"; a plain kill leaves the value where it was.
    const Case cases[] = {
        {false, 2.5f, {"start", "update", "kill"}},
        {true, 10.0f, {"start", "update", "update", "complete", "kill"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complete ? "complete" : "no complete");
        value = 0;
        log.clear();
        Tween t = Float(10, 1).SetEase(Ease::Linear);
        t.OnStart([&] { log.push_back("start"); })
            .OnUpdate([&] { log.push_back("update"); })
            .OnComplete([&] { log.push_back("complete"); })
            .OnKill([&] { log.push_back("kill"); });
        StepFrames(1);
        t.Kill(c.complete);
        EXPECT_FALSE(t.IsActive());
        EXPECT_EQ(value, c.expectedValue);
        EXPECT_EQ(log, c.expectedLog);
        StepFrames(4);
        EXPECT_EQ(value, c.expectedValue); // stays put
        EXPECT_EQ(log, c.expectedLog);
        t.Kill(true); // a second kill does nothing
        EXPECT_EQ(log, c.expectedLog);
    }
}

TEST_F(TweenTest, CompleteJumpsToTheEndAndEndlessLoopsCannotComplete) {
    Tween delayed = Float(5, 2).SetDelay(3).OnComplete([&] { log.push_back("complete"); });
    // Works during the delay too: the tween has played nothing, yet the end value is written and
    // the completion runs.
    delayed.Complete();
    EXPECT_EQ(value, 5.0f);
    EXPECT_EQ(log, std::vector<std::string>{"complete"});
    EXPECT_FALSE(delayed.IsActive());

    log.clear();
    value = 0;
    Tween endless = Float(1, 1).SetLoops(-1, LoopType::Yoyo).OnComplete([&] { log.push_back("complete"); });
    endless.OnKill([&] { log.push_back("kill"); });
    StepFrames(1);
    const float before = value;
    // An endless tween has no last loop to jump to, so this leaves it running and does not call
    // the completion.
    endless.Complete();
    EXPECT_TRUE(endless.IsActive());
    endless.Kill(true); // cannot complete: only killed
    EXPECT_FALSE(endless.IsActive());
    EXPECT_EQ(value, before);
    EXPECT_EQ(log, std::vector<std::string>{"kill"});
}

TEST_F(TweenTest, KillAndQueriesByTargetAndId) {
    GameObject* go = engine.GetScene().CreateGameObject("word");
    Swatch* swatch = go->AddComponent<Swatch>();
    GameObject* other = engine.GetScene().CreateGameObject("other");
    Transform& t = go->GetTransform();

    // The tweens differ in how they can be found: `move`, `color` and `targeted` by their target
    // component, the three By tweens by an id. `byObject` has the game object as its id, not as
    // its target.
    Tween move = DOLocalMove(t, {1, 0, 0}, 1);
    Tween color = DOColor(*swatch, Color::Black(), 1);
    Tween otherMove = DOLocalMove(other->GetTransform(), {1, 0, 0}, 1);
    Tween byName = Float(1, 1).SetId("fade");
    Tween byNumber = Float(1, 1).SetId(7);
    Tween byObject = Float(1, 1).SetId(go);
    Tween targeted = Float(1, 1).SetTarget(swatch);

    EXPECT_TRUE(Tweens::IsTweening(&t));
    EXPECT_TRUE(Tweens::IsTweening(swatch));
    EXPECT_TRUE(Tweens::IsTweening(go)); // through its components
    EXPECT_TRUE(Tweens::IsTweening("fade"));
    EXPECT_TRUE(Tweens::IsTweening(7));
    EXPECT_FALSE(Tweens::IsTweening(8));
    // Text ids match as a whole, so the beginning of "fade" finds nothing.
    EXPECT_FALSE(Tweens::IsTweening("fad"));

    // By component: only that component's tweens.
    EXPECT_EQ(Tweens::Kill(swatch), 2);
    EXPECT_FALSE(color.IsActive());
    EXPECT_FALSE(targeted.IsActive());
    EXPECT_TRUE(move.IsActive());

    // By id: numbers, texts and objects are different ids.
    EXPECT_EQ(Tweens::Kill(TweenId(go)), 1);
    EXPECT_FALSE(byObject.IsActive());
    EXPECT_EQ(Tweens::Kill("fade"), 1);
    EXPECT_EQ(Tweens::Kill(7), 1);
    EXPECT_FALSE(byName.IsActive());
    EXPECT_FALSE(byNumber.IsActive());

    // By game object: every tween of its components, nothing of other objects.
    DOColor(*swatch, Color::Black(), 1);
    // Two again: `move` on the transform and the colour tween just added on the swatch.
    EXPECT_EQ(DOKill(*go), 2);
    EXPECT_FALSE(move.IsActive());
    EXPECT_FALSE(Tweens::IsTweening(go));
    EXPECT_TRUE(otherMove.IsActive());

    // Completing by target runs the completion; a paused tween is tweening but not playing.
    otherMove.OnComplete([&] { log.push_back("done"); }).Pause();
    EXPECT_TRUE(Tweens::IsTweening(other));
    EXPECT_FALSE(Tweens::IsTweening(other, true));
    // A paused tween is still found and completed, without being resumed first.
    EXPECT_EQ(Tweens::Complete(other), 1);
    EXPECT_EQ(log, std::vector<std::string>{"done"});
    EXPECT_EQ(other->GetTransform().LocalPosition(), glm::vec3(1, 0, 0));

    // The cast chooses the overload that takes a target. A null target and an empty id each match
    // no tween, so the count is 0.
    EXPECT_EQ(Tweens::Kill(static_cast<const Object*>(nullptr)), 0);
    EXPECT_EQ(Tweens::Kill(TweenId()), 0);
}

TEST_F(TweenTest, PauseStopsTimeForOneTween) {
    Tween t = Float(10, 1).SetEase(Ease::Linear);
    StepFrames(1);
    t.Pause();
    EXPECT_FALSE(t.IsPlaying());
    // A whole second passes while paused. Had it counted, the tween would be at 10; instead it
    // goes on from 2.5 to 5 after Play.
    StepFrames(4);
    EXPECT_EQ(value, 2.5f);
    t.Play();
    StepFrames(1);
    EXPECT_EQ(value, 5.0f);
}

// ---- loops ------------------------------------------------------------------------------------

TEST_F(TweenTest, LoopTypes) {
    struct Case {
        const char* name;
        int loops;
        LoopType type;
        std::vector<float> values; // after each 0.25 s frame, linear 0 -> 10 over 1 s
        bool completes;
    };
    // At exactly 1 s a restarting tween already shows the start of its next loop, 0, and reaches
    // 10 only when the last loop ends. Yoyo turns round there, so it shows 10 once. Incremental
    // begins each loop where the previous one ended, so three loops of 10 end at 30. The finite
    // rows have one extra frame to show that the value then stays.
    const Case cases[] = {
        {"restart", 2, LoopType::Restart, {2.5f, 5, 7.5f, 0, 2.5f, 5, 7.5f, 10, 10}, true},
        {"yoyo", 2, LoopType::Yoyo, {2.5f, 5, 7.5f, 10, 7.5f, 5, 2.5f, 0, 0}, true},
        {"incremental", 3, LoopType::Incremental, {2.5f, 5, 7.5f, 10, 12.5f, 15, 17.5f, 20, 22.5f, 25, 27.5f, 30, 30}, true},
        {"endless yoyo", -1, LoopType::Yoyo, {2.5f, 5, 7.5f, 10, 7.5f, 5, 2.5f, 0, 2.5f, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        value = 0;
        int completions = 0;
        Tween t = Float(10, 1).SetEase(Ease::Linear).SetLoops(c.loops, c.type).OnComplete([&] { ++completions; });
        std::vector<float> seen;
        for (size_t i = 0; i < c.values.size(); ++i) {
            StepFrames(1);
            seen.push_back(value);
        }
        EXPECT_EQ(seen, c.values);
        EXPECT_EQ(completions, c.completes ? 1 : 0);
        EXPECT_EQ(t.IsActive(), !c.completes);
        // Needed for the endless row: a tween left running would keep writing `value` and hold a
        // reference to this iteration's `completions`.
        t.Kill();
    }
}

TEST_F(TweenTest, YoyoPlaysTheEaseBackwardsAndEndsExactlyOnTheStart) {
    value = 0.3f;
    Float(0.9f, 1).SetEase(Ease::InQuad).SetLoops(2, LoopType::Yoyo);
    // About 3.3 s, past the two loops of 1 s. The end of a yoyo with two loops is the captured
    // start value, and it must come back without rounding error.
    for (int i = 0; i < 200; ++i) engine.Step(1 / 60.f);
    EXPECT_EQ(value, 0.3f);
    // Mirror image: a quarter in from either end gives the same value.
    Float(10, 1).SetEase(Ease::InQuad).SetLoops(2, LoopType::Yoyo);
    // Takes effect although the tween already exists, because the start is read when it begins to
    // play, in the first step.
    value = 0;
    StepFrames(1);
    const float forward = value;
    // Seven frames in all are 1.75 s, which is 0.25 s before the end of the way back. In-quad at a
    // quarter gives 0.0625, so the value is 0.625 both times.
    StepFrames(6);
    EXPECT_FLOAT_EQ(value, forward);
}

TEST_F(TweenTest, IncrementalRelativeRotationKeepsTurningBeyond360) {
    Transform& wheel = NewTransform("wheel");
    wheel.SetLocalEulerAngles({0, 30, 0});
    const glm::quat start = wheel.LocalRotation();
    // One full turn about the local z axis per second, without end.
    DOLocalRotate(wheel, {0, 0, 360}, 1, RotateMode::LocalAxisAdd).SetEase(Ease::Linear).SetLoops(-1, LoopType::Incremental);
    StepFrames(5); // 450 degrees
    // 450 degrees look like 90. The turn is multiplied on the right of `start`, which makes it a
    // turn about the wheel's own z axis, already tilted by its yaw.
    EXPECT_TRUE(SameRotation(wheel.LocalRotation(), start * glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1))));
    StepFrames(1); // 540
    EXPECT_TRUE(SameRotation(wheel.LocalRotation(), start * glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 0, 1))));

    // A relative turn less than a full circle, from the current orientation.
    Transform& car = NewTransform("car");
    car.SetLocalEulerAngles({0, 90, 0});
    const glm::quat carStart = car.LocalRotation();
    DOLocalRotate(car, {20, 0, 0}, 1, RotateMode::LocalAxisAdd).SetEase(Ease::Linear);
    StepFrames(4);
    EXPECT_TRUE(SameRotation(car.LocalRotation(), carStart * QuaternionFromEuler({20, 0, 0})));
}

TEST_F(TweenTest, FromShowsTheStartAtOnceAndEachRestartBeginsThere) {
    Transform& coins = NewTransform("coins");
    DOLocalRotate(coins, {0, 0, -5}, 0.1f).From(glm::vec3(0, 0, 5)).SetLoops(3).SetEase(Ease::Linear);
    // Checked before any step: From writes its start value straight away, so the object does not
    // show its old pose for a frame.
    EXPECT_TRUE(SameRotation(coins.LocalRotation(), QuaternionFromEuler({0, 0, 5})));
    // Three loops of 0.1 s are over after 0.3 s; ten frames make 0.5 s.
    for (int i = 0; i < 10; ++i) engine.Step(0.05f);
    EXPECT_TRUE(SameRotation(coins.LocalRotation(), QuaternionFromEuler({0, 0, -5})));
    EXPECT_FALSE(Tweens::IsTweening(&coins));
}

// ---- settings -------------------------------------------------------------------------------

TEST_F(TweenTest, StartValuesAreReadAfterTheDelayAndOnStartRunsThen) {
    Transform& coin = NewTransform("coin");
    int starts = 0;
    DOLocalMove(coin, {10, 0, 0}, 1).SetDelay(0.5f).SetEase(Ease::Linear).OnStart([&] { ++starts; });
    StepFrames(1);
    // Falls in the 0.5 s delay, so the tween must start from x = 2. Half-way is then 6; a start
    // read at creation would give 5.
    coin.SetLocalPosition({2, 0, 0}); // moved meanwhile
    EXPECT_EQ(starts, 0);
    StepFrames(1); // delay over, nothing played yet
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(coin.LocalPosition(), glm::vec3(2, 0, 0));
    StepFrames(2);
    EXPECT_EQ(coin.LocalPosition(), glm::vec3(6, 0, 0));
    StepFrames(2);
    EXPECT_EQ(coin.LocalPosition(), glm::vec3(10, 0, 0));
    EXPECT_EQ(starts, 1);
}

TEST_F(TweenTest, RelativeSnappedLocalX) {
    Transform& bar = NewTransform("bar");
    bar.SetLocalPosition({100, 7, 3});
    std::vector<float> xs;
    // Relative adds the distance to the start, so x runs from 100 to 100 - 300 = -200. OnUpdate
    // runs after the new position is written, so `xs` holds the rounded values, overshoot
    // included.
    DOLocalMoveX(bar, -300, 0.75f).SetRelative().SetSnapping().SetEase(Ease::OutBack).OnUpdate([&] {
        xs.push_back(bar.LocalPosition().x);
    });
    for (int i = 0; i < 60; ++i) engine.Step(1 / 60.f);
    // y and z must keep their values, since the tween animates x alone.
    EXPECT_EQ(bar.LocalPosition(), glm::vec3(-200, 7, 3));
    for (float x : xs) EXPECT_EQ(x, std::round(x));
    EXPECT_LT(*std::min_element(xs.begin(), xs.end()), -200.0f); // the out-back overshoot
}

TEST_F(TweenTest, IntegerTweensRound) {
    int score = 1234;
    std::vector<int> seen;
    Tweens::To([&] { return score; }, [&](int v) { score = v; }, 0, 1).SetEase(Ease::OutCubic).OnUpdate([&] {
        seen.push_back(score);
    });
    for (int i = 0; i < 70; ++i) engine.Step(1 / 60.f);
    EXPECT_EQ(score, 0);
    // An empty list counts as sorted, so without this the next check could pass with no update at
    // all.
    ASSERT_FALSE(seen.empty());
    // Sorted when read backwards means the score never rises on its way from 1234 to 0. Equal
    // neighbours are allowed, as rounding repeats numbers near the slow end.
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
}

TEST_F(TweenTest, UnscaledTweensIgnoreTheGameTimeScale) {
    Time::SetTimeScale(0);
    float scaled = 0;
    Tweens::To([&] { return scaled; }, [&](float v) { scaled = v; }, 1.0f, 1).SetEase(Ease::Linear);
    bool done = false;
    // SetUpdate(true) puts this tween on unscaled time, so it plays while the game's time scale is
    // 0 and the other tween stands still.
    Float(1, 1).SetEase(Ease::Linear).SetUpdate(true).OnComplete([&] { done = true; });
    StepFrames(2);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(scaled, 0.0f);
    StepFrames(2);
    EXPECT_TRUE(done);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(scaled, 0.0f);
    Time::SetTimeScale(0.5f);
    // Two frames at half speed are 0.25 s of game time, which moves the scaled tween from 0 to
    // 0.25.
    StepFrames(2);
    EXPECT_EQ(scaled, 0.25f);
}

TEST_F(TweenTest, PerTweenTimeScale) {
    Tween fast = Float(8, 1).SetEase(Ease::Linear).SetTimeScale(2);
    float slow = 0;
    Tweens::To([&] { return slow; }, [&](float v) { slow = v; }, 8.0f, 1).SetEase(Ease::Linear).SetTimeScale(0.5f);
    // A quarter second counts as 0.5 s for `fast` and 0.125 s for `slow`, so out of 8 they reach 4
    // and 1.
    StepFrames(1);
    EXPECT_EQ(value, 4.0f);
    EXPECT_EQ(slow, 1.0f);
    // The new scale applies from here on and does not reinterpret the time already played: the
    // next frame adds 2 and gives 6, no jump back.
    fast.SetTimeScale(1); // changed while running
    StepFrames(1);
    EXPECT_EQ(value, 6.0f);
    Time::SetTimeScale(2); // on top of the game's scale
    // Both scales multiply: 0.25 s times 2 times 0.5 is 0.25 s, so `slow` goes from 2 to 4. `fast`
    // gets 0.5 s, more than it has left, and finishes.
    StepFrames(1);
    EXPECT_EQ(slow, 4.0f);
    EXPECT_FALSE(fast.IsActive());
}

TEST_F(TweenTest, ZeroDurationCompletesOnTheNextStep) {
    bool done = false;
    Float(3, 0).OnComplete([&] { done = true; });
    // Even a tween without duration does nothing while it is being set up, so the OnComplete
    // chained after its creation is not missed.
    EXPECT_FALSE(done);
    StepFrames(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(value, 3.0f);
}

TEST_F(TweenTest, BadSettingsAreTamed) {
    bool done = false;
    // NaN compares false with everything, so used as it is it could keep a tween from ever
    // reaching its end. Here the tween finishes in one step, as with duration 0, and the negative
    // delay does not hold it back.
    Float(3, std::nanf("")).SetDelay(-1).SetTimeScale(std::nanf("")).OnComplete([&] { done = true; });
    StepFrames(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(value, 3.0f);

    // A default handle and a finished one ignore everything.
    Tween none;
    EXPECT_FALSE(none.IsActive());
    // Setters on an empty handle still return a handle, so a chain works without a check in
    // between.
    none.SetEase(Ease::InBack).SetLoops(3).OnComplete([] {}).Kill(true);
    EXPECT_EQ(none.Duration(), 0.0f);
}

// ---- sequences ------------------------------------------------------------------------------

TEST_F(TweenTest, SequenceTimingWithIntervalsJoinInsertAndCallbacks) {
    float other = 0;
    Transform& t = NewTransform();
    Sequence s = Tweens::Sequence();
    // Append places a step at the end, Join beside the previously appended tween, Insert at a
    // given time. PrependInterval then moves everything by 0.25 s: the first callback is at 0.25,
    // the two joined tweens start at 0.75, "middle" is at 1.75 and the move ends at 2.25. In
    // frames of 0.25 s those are frames 1, 3, 7 and 9. The inserted tween has an empty setter, so
    // it cannot disturb `other`.
    s.AppendCallback([&] { log.push_back("begin@" + std::to_string(Time::FrameCount())); })
        .AppendInterval(0.5f)
        .Append(Float(10, 1).SetEase(Ease::Linear))
        .Join(Tweens::To([&] { return other; }, [&](float v) { other = v; }, 4.0f, 0.5f).SetEase(Ease::Linear))
        .AppendCallback([&] { log.push_back("middle@" + std::to_string(Time::FrameCount())); })
        .Append(DOLocalMoveX(t, 2, 0.5f).SetEase(Ease::Linear))
        .Insert(0, Tweens::To([&] { return other; }, [] (float) {}, 0.0f, 0.25f))
        .PrependInterval(0.25f)
        .OnComplete([&] { log.push_back("end@" + std::to_string(Time::FrameCount())); });
    EXPECT_FLOAT_EQ(s.Duration(), 2.25f);

    std::vector<float> values, others, xs;
    for (int i = 0; i < 10; ++i) {
        StepFrames(1);
        values.push_back(value);
        others.push_back(other);
        xs.push_back(t.LocalPosition().x);
    }
    EXPECT_EQ(values, (std::vector<float>{0, 0, 0, 2.5f, 5, 7.5f, 10, 10, 10, 10}));
    EXPECT_EQ(others, (std::vector<float>{0, 0, 0, 2, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(xs, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1, 2, 2}));
    EXPECT_EQ(log, (std::vector<std::string>{"begin@1", "middle@7", "end@9"}));
    EXPECT_FALSE(s.IsActive());
}

TEST_F(TweenTest, SequenceLoopsRestartFromTheCapturedStarts) {
    Transform& car = NewTransform("car");
    car.SetLocalEulerAngles({0, 20, 0});
    Sequence swing = Tweens::Sequence();
    swing.Append(DOLocalRotate(car, {0, -20, 0}, 1).SetEase(Ease::Linear))
        .Append(DOLocalRotate(car, {0, 20, 0}, 1).SetEase(Ease::Linear))
        .SetLoops(-1);
    // Brings yaw into -180..180, so that 350 reads as -10 and can be compared with the negative
    // targets.
    auto yaw = [&] {
        float y = YawOf(car);
        return y > 180 ? y - 360 : y;
    };
    StepFrames(2);
    EXPECT_NEAR(yaw(), 0, 1e-3f);
    StepFrames(2);
    EXPECT_NEAR(yaw(), -20, 1e-3f);
    StepFrames(2);
    EXPECT_NEAR(yaw(), 0, 1e-3f);
    StepFrames(3); // into the second loop: -20 -> ... again from +20
    EXPECT_NEAR(yaw(), 10, 1e-3f);
    EXPECT_TRUE(swing.IsActive());
    // -1 stands for a sequence that loops without end.
    EXPECT_EQ(swing.Duration(), -1.0f);
    swing.SetTimeScale(2); // the drift speeds the swing up
    // One frame now counts as 0.5 s. From 0.25 s into the loop it gets to 0.75 s, which is 20 - 30
    // = -10 degrees.
    StepFrames(1);
    EXPECT_NEAR(yaw(), -10, 1e-3f);
}

TEST_F(TweenTest, YoyoSequencePlaysItsTweensBackwardsWithoutCallbacks) {
    int calls = 0;
    Sequence s = Tweens::Sequence();
    // The callback sits at the end of the first pass, where the sequence turns round. It runs on
    // the way forward only, so two loops give one call.
    s.Append(Float(10, 1).SetEase(Ease::Linear)).AppendCallback([&] { ++calls; }).SetLoops(2, LoopType::Yoyo);
    std::vector<float> seen;
    for (int i = 0; i < 9; ++i) {
        StepFrames(1);
        seen.push_back(value);
    }
    EXPECT_EQ(seen, (std::vector<float>{2.5f, 5, 7.5f, 10, 7.5f, 5, 2.5f, 0, 0}));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(s.IsActive());
}

TEST_F(TweenTest, SequenceRefusesWhatItCannotPlay) {
    EngineLog::Capture capture;
    Tween running = Float(1, 1);
    StepFrames(1);
    Tween endless = Float(1, 1).SetLoops(-1);
    // Both are refused, each with an error: the first has already begun to play, and the second
    // would give the sequence no end. The sequence stays empty, with duration 0.
    Sequence s = Tweens::Sequence().Append(running).Append(endless);
    EXPECT_EQ(s.Duration(), 0.0f);
    EXPECT_EQ(capture.On(LogChannel::Error).size(), 2u);
    s.Append(Float(1, 1));
    // This step starts the sequence. Until then it can still take tweens, which is why the append
    // before it logs no error.
    StepFrames(1);
    s.Append(Float(1, 2)); // started: fixed
    EXPECT_EQ(s.Duration(), 1.0f);
    EXPECT_EQ(capture.On(LogChannel::Error).size(), 3u);
    // A nested tween is driven by its sequence only.
    Tween nested = Float(1, 1);
    Sequence outer = Tweens::Sequence().Append(nested);
    // Has no effect, as the handle of a nested tween cannot end it. Killing the outer sequence
    // does.
    nested.Kill();
    EXPECT_TRUE(nested.IsActive());
    EXPECT_TRUE(nested.IsNested());
    outer.Kill();
    EXPECT_FALSE(nested.IsActive());
}

TEST_F(TweenTest, NestedSequencesAndTheirTweensRunTheirCallbacks) {
    Sequence inner = Tweens::Sequence();
    inner.Append(Float(4, 1).SetEase(Ease::Linear).OnStart([&] { log.push_back("tween start"); }).OnComplete([&] {
        log.push_back("tween complete");
    }));
    Sequence outer = Tweens::Sequence();
    // One loop is 0.5 s of waiting plus 1 s of `inner`, so both loops take 3 s, or 12 frames.
    outer.AppendInterval(0.5f).Append(inner).AppendCallback([&] { log.push_back("after inner"); }).SetLoops(2);
    StepFrames(2);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(log, std::vector<std::string>{"tween start"});
    StepFrames(2);
    EXPECT_EQ(value, 2.0f);
    StepFrames(2); // the first loop ends and the second begins: the tween is back at its start
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"tween start", "tween complete", "after inner"}));
    StepFrames(6);
    EXPECT_EQ(value, 4.0f);
    // OnStart runs once for the tween's whole life, while its OnComplete and the sequence's
    // callback run again in the second loop.
    EXPECT_EQ(log, (std::vector<std::string>{"tween start", "tween complete", "after inner", "tween complete", "after inner"}));
    EXPECT_FALSE(outer.IsActive());
}

// ---- targets that die -------------------------------------------------------------------------

TEST_F(TweenTest, ATweenWhoseTargetWasDestroyedEndsQuietly) {
    GameObject* go = engine.GetScene().CreateGameObject("doomed");
    Swatch* swatch = go->AddComponent<Swatch>();
    // Makes a callback that logs one word. `what` is captured by copy because the parameter is
    // gone once this lambda has returned.
    auto record = [&](const char* what) { return [&, what] { log.push_back(what); }; };
    Tween move = DOLocalMove(go->GetTransform(), {5, 0, 0}, 1);
    move.OnUpdate(record("update")).OnComplete(record("complete")).OnKill(record("kill"));
    Tween color = DOColor(*swatch, Color::Black(), 1).OnComplete(record("complete")).OnKill(record("kill"));
    // Still waiting in its delay when the target goes, so this covers a tween that has not
    // captured a start value.
    Tween delayed = DOFade(*swatch, 0, 1).SetDelay(1).OnStart(record("start")).OnKill(record("kill"));
    Sequence s = Tweens::Sequence();
    // Its first tween has no target and its second scales the doomed object: one dead target ends
    // the whole sequence, without completion or kill callback.
    s.Append(Float(1, 0.25f)).Append(DOScale(go->GetTransform(), 2, 1)).OnComplete(record("complete")).OnKill(record("kill"));

    StepFrames(1);
    Destroy(go);
    StepFrames(1); // still there during this frame, gone at its end
    // Drops the entries of the frames in which the object still existed. From here on any callback
    // counts as a failure.
    log.clear();
    StepFrames(4);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_FALSE(move.IsActive());
    EXPECT_FALSE(color.IsActive());
    EXPECT_FALSE(delayed.IsActive());
    EXPECT_FALSE(s.IsActive());
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
    // Asking about the dead target is harmless.
    EXPECT_EQ(DOKill(*engine.GetScene().CreateGameObject("alive")), 0);
}

TEST_F(TweenTest, ValueTweenWithATargetEndsWithIt) {
    GameObject* go = engine.GetScene().CreateGameObject("owner");
    Swatch* swatch = go->AddComponent<Swatch>();
    // The setter touches only the fixture, so without SetTarget nothing would tie this tween to
    // the swatch. Its end by destruction does not run OnKill.
    Tween t = Float(1, 1).SetTarget(swatch).OnKill([&] { log.push_back("kill"); });
    Destroy(swatch);
    StepFrames(2);
    EXPECT_FALSE(t.IsActive());
    EXPECT_TRUE(log.empty());
}

// ---- callbacks that change the tween list -----------------------------------------------------

TEST_F(TweenTest, CallbacksMayCreateAndKillTweensDuringTheUpdate) {
    // A chain: a completion starts the next tween on the same target, which plays from the
    // next frame on.
    Transform& t = NewTransform();
    // The first tween ends in frame 1 at x = 1. The one started by its completion moves 1 to 2 in
    // 0.5 s, so frame 2 shows 1.5; if it were also stepped in the frame that created it, frame 1
    // would show 1.5 already.
    DOLocalMoveX(t, 1, 0.25f).SetEase(Ease::Linear).OnComplete([&] {
        DOLocalMoveX(t, 2, 0.5f).SetEase(Ease::Linear).OnComplete([&] { log.push_back("chain done"); });
    });
    // Kills itself from its own update, replacing its callback on the way.
    Tween self;
    // `self` is captured by reference, so the callback sees the handle assigned after the lambda
    // was made. The running callback is replaced and its tween killed, yet it goes on to use its
    // captures, so it has to stay alive until it returns.
    self = Float(10, 1).OnUpdate([&] {
        self.OnUpdate([&] { log.push_back("replacement ran"); });
        self.Kill();
        log.push_back("self killed");
    });
    StepFrames(1);
    EXPECT_EQ(t.LocalPosition().x, 1.0f);
    StepFrames(1);
    EXPECT_EQ(t.LocalPosition().x, 1.5f);
    StepFrames(1);
    EXPECT_EQ(t.LocalPosition().x, 2.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"self killed", "chain done"}));

    // One tween's update kills a tween the manager has not reached yet, completes another, and
    // completes a target's tweens, whose completion starts a new one on that target.
    log.clear();
    Transform& u = NewTransform("u");
    float later = 0, completed = 0;
    // Created before the others so that it is stepped first and acts on tweens that are still due
    // in the same frame.
    Tween killer = Tweens::To([] { return 0.0f; }, [](float) {}, 1.0f, 1);
    Tween victim = Tweens::To([&] { return later; }, [&](float v) { later = v; }, 1.0f, 1);
    Tween finished = Tweens::To([&] { return completed; }, [&](float v) { completed = v; }, 1.0f, 1);
    Tween next;
    DOLocalMoveX(u, 1, 1).OnComplete([&] { next = DOLocalMoveX(u, 3, 0.5f).SetEase(Ease::Linear); });
    killer.OnUpdate([&] {
        victim.Kill();
        finished.Complete();
        // Completing the tween on `u` starts `next` on the same target during this very call. Were
        // it included, it would be completed at once and the count would be 2.
        EXPECT_EQ(Tweens::Kill(&u, true), 1); // the new tween is not among them
    });
    StepFrames(1);
    EXPECT_EQ(later, 0.0f);
    EXPECT_EQ(completed, 1.0f);
    EXPECT_EQ(u.LocalPosition().x, 1.0f);
    EXPECT_TRUE(next.IsActive());
    // Otherwise the next update would call Kill on `u` again and complete `next`. Left alone, it
    // goes from 1 to 3 in 0.5 s and is at 2 after one frame.
    killer.Kill();
    StepFrames(1);
    EXPECT_EQ(u.LocalPosition().x, 2.0f);

    // KillAll with completion from inside a callback: every other tween completes once.
    int completions = 0;
    // Removes what the steps above left running, so the counts below concern the new tweens only.
    Tweens::KillAll();
    for (int i = 0; i < 5; ++i) Float(1, 1).OnComplete([&] { ++completions; });
    // The caller is itself in the list being cleared, in the middle of its own step. Each of the
    // five others must complete once and the caller must be gone as well.
    Float(1, 1).OnUpdate([&] { Tweens::KillAll(true); });
    StepFrames(1);
    EXPECT_EQ(completions, 5);
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
}

TEST_F(TweenTest, ASequenceCallbackMayKillItsSequence) {
    Sequence s = Tweens::Sequence();
    s.Append(Float(1, 0.25f).SetEase(Ease::Linear))
        .AppendCallback([&] {
            log.push_back("cb");
            // Kills the sequence while it is being stepped. The tween to 5 after the callback must
            // not start, so `value` stays 1, and a plain kill does not report "complete".
            s.Kill();
        })
        .Append(Float(5, 1))
        .OnComplete([&] { log.push_back("complete"); });
    StepFrames(3);
    EXPECT_EQ(log, std::vector<std::string>{"cb"});
    EXPECT_EQ(value, 1.0f);
    EXPECT_FALSE(s.IsActive());
}

// ---- handles and storage ----------------------------------------------------------------------

TEST_F(TweenTest, HandlesAreWeakAndSlotsAreReused) {
    Tween first = Float(1, 0.25f);
    StepFrames(1);
    EXPECT_FALSE(first.IsActive());
    Tween second = Float(2, 1); // reuses the slot of the first
    EXPECT_TRUE(second.IsActive());
    EXPECT_FALSE(first.IsActive());
    // A handle has to recognise that its slot now holds another tween; going by the slot alone,
    // this would complete `second`.
    first.Kill(true); // must not touch the new occupant
    EXPECT_TRUE(second.IsActive());

    // Many short tweens, a few at a time: storage stays small.
    for (int frame = 0; frame < 200; ++frame) {
        // 2000 tweens in all, each finished after one frame. Without reuse the slot count would go
        // well past the limit checked below.
        for (int i = 0; i < 10; ++i) Float(1, 0.25f);
        StepFrames(1);
    }
    EXPECT_LT(System<TweenManager>().SlotCount(), 1000u);
}

// Uses no fixture because it needs two engines, one after the other. A handle kept from the first
// must not be taken for a tween of the second, even with a tween created in the same way.
TEST(TweenEngineTest, HandlesFromAnEarlierEngineReadInactive) {
    Tween old;
    {
        Engine engine;
        float v = 0;
        old = Tweens::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 10);
        EXPECT_TRUE(old.IsActive());
    }
    Engine engine;
    float v = 0;
    Tween fresh = Tweens::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 10);
    EXPECT_TRUE(fresh.IsActive());
    EXPECT_FALSE(old.IsActive());
    old.Kill();
    EXPECT_TRUE(fresh.IsActive());
}

TEST_F(TweenTest, SteppingRunningTweensDoesNotAllocate) {
    std::vector<float> values(1000);
    for (size_t i = 0; i < values.size(); ++i) {
        // The address stays valid because the vector is sized beforehand and does not grow.
        float* v = &values[i];
        // Durations from 0.5 s to 0.99 s spread the loop ends over different frames. The loops are
        // endless, so no tween finishes during the measurement.
        Tweens::To([v] { return *v; }, [v](float x) { *v = x; }, 1.0f, 0.5f + 0.01f * static_cast<float>(i % 50))
            .SetEase(AllEases[i % EaseCount])
            .SetLoops(-1, i % 2 ? LoopType::Yoyo : LoopType::Incremental);
    }
    Transform& t = NewTransform();
    DOLocalRotate(t, {0, 0, 360}, 1, RotateMode::LocalAxisAdd).SetLoops(-1, LoopType::Incremental);
    Sequence s = Tweens::Sequence();
    s.Append(DOLocalMoveX(t, 5, 0.5f)).AppendCallback([] {}).Append(DOLocalMoveX(t, 0, 0.5f)).SetLoops(-1);
    if (!CountAllocations()) GTEST_SKIP() << "allocations are counted in the sanitizer build only";
    // A few frames before the first reading, so that whatever is set up once when a tween starts
    // is not counted.
    StepFrames(3, 1 / 60.f);
    const size_t before = g_allocations;
    // Two seconds, long enough for each of these tweens and the one-second sequence to pass a loop
    // end, so the wrap-around and the sequence's callback are measured too.
    StepFrames(120, 1 / 60.f);
    EXPECT_EQ(g_allocations, before);
}
