/*
 * Covers the plain value types behind navigation requests: parameter objects, their callback lists
 * and the double-ended waiting list. No engine or scene is set up; each test builds its objects
 * directly and checks equality, construction defaults, copying or ordering. The rules matter to
 * the managers because requests are compared by content type, copied, and taken from either end of
 * the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/Models/ContentParams.h"
#include "navigation/StackQueue.h"

using namespace KavroNavigation;
using namespace KavroNavigation::Models;

namespace {

class ScorePanelParams : public PanelParams {
public:
    explicit ScorePanelParams(int s) : PanelParams("ScorePanel"), score(s) {}
    int score;
    // Copies through the most derived type, so score survives; a copy made as a plain PanelParams
    // would lose it.
    PanelParamsPtr CreateShallowCopy() const override { return std::make_shared<ScorePanelParams>(*this); }
};

} // namespace

TEST(PopupParamsEquality, ComparesContentTypesOnly) {
    auto a = std::make_shared<PopupParams>("A", NavigationType::Queue, false, true);
    auto sameType = std::make_shared<PopupParams>("A", NavigationType::Stack, true, false);
    auto other = std::make_shared<PopupParams>("B", NavigationType::Queue, false, true);
    auto asyncA = std::make_shared<AsyncPopupParams>("A", 5);
    // The static pointer type picks the Equals overload. The PopupParams one compares content
    // types alone, while the ContentParams one also needs the same kind of object. So asyncA
    // equals a when passed as a popup, but not when passed as asyncAsObject.
    const ContentParams* asObject = sameType.get();
    const ContentParams* asyncAsObject = asyncA.get();
    const ContentParams* self = a.get();

    struct Case {
        const char* name;
        bool actual;
        bool expected;
    };
    // The null cases are cast because a bare nullptr would not say which overload is meant.
    const std::vector<Case> cases = {
        {"absent popup", a->Equals(static_cast<const PopupParams*>(nullptr)), false},
        {"absent object", a->Equals(static_cast<const ContentParams*>(nullptr)), false},
        {"same object", a->Equals(a.get()), true},
        {"same object as object", a->Equals(self), true},
        {"same type, other fields", a->Equals(sameType.get()), true},
        {"other type", a->Equals(other.get()), false},
        {"typed: other kind, same type", a->Equals(asyncA.get()), true},
        {"object: same kind, same type", a->Equals(asObject), true},
        {"object: other kind, same type", a->Equals(asyncAsObject), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
    // Equal parameters must hash alike even when their other fields differ, so the hash may depend
    // on the content type only.
    EXPECT_EQ(a->GetHashCode(), sameType->GetHashCode());
    EXPECT_EQ(a->GetHashCode(), std::hash<std::string>{}("A"));
}

TEST(AsyncPopupParamsConstruction, LoadingOverlayTypeDefaultsWhenEmpty) {
    struct Case {
        std::string given;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{{"", "LoadingOverlay"}, {"Spinner", "Spinner"}}) {
        // Passing every argument also shows that the choice of overlay type leaves the rest as
        // given: wait 7, no loading overlay, Stack, forced.
        AsyncPopupParams p("Shop", 7, false, c.given, NavigationType::Stack, [](Platform::GameObject*, std::function<void()>) {}, true);
        EXPECT_EQ(p.LoadingOverlayContentType, c.expected);
        EXPECT_EQ(p.ContentType, "Shop");
        EXPECT_EQ(p.WaitTimeInSeconds, 7);
        EXPECT_FALSE(p.ShowLoadingOverlay);
        EXPECT_EQ(p.NavigationType, NavigationType::Stack);
        EXPECT_TRUE(p.ForceShow);
        EXPECT_TRUE(p.ShowBackgroundImage);
    }
}

TEST(AsyncPopupParamsConstruction, FromPopupParamsTakesTypeNavigationAndForceShowButNoCallbacks) {
    PopupParams popup("Shop", NavigationType::Stack, true, false);
    int calls = 0;
    // The callback and the sorting order of 42 are set so that a conversion copying them would be
    // caught; the result must have no callbacks and order 0.
    popup.OpenCallback += [&] { ++calls; };
    popup.SortingOrder = 42;
    AsyncPopupParams p(popup, 3);
    EXPECT_EQ(p.ContentType, "Shop");
    EXPECT_EQ(p.NavigationType, NavigationType::Stack);
    EXPECT_TRUE(p.ForceShow);
    EXPECT_TRUE(p.ShowBackgroundImage);
    EXPECT_TRUE(p.ShowLoadingOverlay);
    EXPECT_EQ(p.LoadingOverlayContentType, "LoadingOverlay");
    EXPECT_EQ(p.WaitTimeInSeconds, 3);
    EXPECT_EQ(p.SortingOrder, 0);
    EXPECT_TRUE(p.OpenCallback.Empty());
}

TEST(OverlayParamsConstruction, LoadingOverlayParams) {
    LoadingOverlayParams p(false);
    EXPECT_EQ(p.ContentType, "LoadingOverlay");
    EXPECT_FALSE(p.IgnoreCloseButton);
    EXPECT_TRUE(p.ShowBackgroundImage);
    EXPECT_FALSE(p.AnimationEnabled);
}

TEST(PanelParamsCopy, ShallowCopyKeepsKindAndSharesCallbacks) {
    ScorePanelParams original(120);
    std::vector<bool> closes;
    original.CloseCallback += [&](bool success) { closes.push_back(success); };
    PanelParamsPtr copy = original.CreateShallowCopy();
    auto* typed = dynamic_cast<ScorePanelParams*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->score, 120);
    EXPECT_NE(copy.get(), &original);
    // The handler was added to the original, but the copy took it along, so invoking through the
    // copy records one entry in closes.
    copy->CloseCallback.Invoke(true);
    EXPECT_EQ(closes, std::vector<bool>{true});
    EXPECT_NE(PanelParams("X").CreateShallowCopy(), nullptr);
}

TEST(CallbackValue, CopiesAreIndependentOnceChangedAndEmptyInvokeIsHarmless) {
    std::vector<std::string> log;
    Callback<int> first = [&](int v) { log.push_back("a" + std::to_string(v)); };
    Callback<int> copy = first;
    // Adding to the copy must not reach first: Invoke(1) on first logs only a1, then Invoke(2) on
    // the copy logs a2 and b2 in the order added.
    copy += [&](int v) { log.push_back("b" + std::to_string(v)); };
    first.Invoke(1);
    copy.Invoke(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "b2"}));
    Callback<int> empty;
    empty.Invoke(3);
    copy.Clear();
    copy.Invoke(4);
    // Still three entries, so neither the never-filled callback nor the cleared one ran anything.
    // Clearing the copy also left first with its one handler.
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(first.Count(), 1u);
}

TEST(StackQueueOrder, FrontIsTheStackEndBackIsTheQueueEnd) {
    StackQueue<std::string> list;
    // On an empty list the removing calls give an empty result and the peeking calls a null
    // pointer, so callers must test before dereferencing.
    EXPECT_FALSE(list.Pop());
    EXPECT_FALSE(list.Dequeue());
    EXPECT_EQ(list.PeekStack(), nullptr);
    EXPECT_EQ(list.PeekQueue(), nullptr);

    list.Enqueue("q1");
    list.Enqueue("q2");
    // Push inserts at the front and Enqueue at the back: q1 q2, then s1 q1 q2, then s2 s1 q1 q2.
    list.Push("s1");
    list.Push("s2");
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), (std::vector<std::string>{"s2", "s1", "q1", "q2"}));
    EXPECT_EQ(*list.PeekStack(), "s2");
    EXPECT_EQ(*list.PeekQueue(), "q2");
    EXPECT_TRUE(list.CheckIfExists("q1"));
    EXPECT_FALSE(list.CheckIfExists("x"));
    // Dequeue takes from the back, so it returns the item enqueued last, q2, and not q1.
    EXPECT_EQ(*list.Dequeue(), "q2");
    // Pop drains from the front until its empty result ends the loop, moving on to queued items
    // once the pushed ones are gone.
    std::vector<std::string> taken;
    while (auto item = list.Pop()) taken.push_back(*item);
    EXPECT_EQ(taken, (std::vector<std::string>{"s2", "s1", "q1"}));
    list.Push("x");
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
}
