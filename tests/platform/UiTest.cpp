/*
 * Drives the UI layer through a real engine and checks layout, raycasts, pointer callbacks, image
 * fills, rich text, the render list and component registration. The fixture builds canvases and
 * rects in the engine's scene, feeds simulated pointer input and steps one frame, so results come
 * from the same dispatch a running scene goes through. Expected positions are screen pixels with
 * the origin at the bottom-left, worked out by hand from canvas units times the canvas scale.
 * Pointer handlers append to one shared call log, which is emptied before each fixture test, so
 * callback order can be compared across objects. Tests of parsing, fills, text and registration
 * need no input and use a bare engine or none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/EventHandlers.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/RichText.h"
#include "platform/ui/Text.h"
#include "platform/ui/UIComponents.h"
#include "platform/ui/UIRenderList.h"
#include "support/EngineTest.h"

using namespace Platform;
using namespace Platform::UI;

namespace {

// Each simulated press, move or release in the fixture costs one step of this length.
constexpr float kFrame = 1.0f / 60.0f;

// Compares each axis on its own, so a failure shows which one is off. The default tolerance of a
// thousandth of a pixel absorbs float rounding from scales such as 2/3; callers widen it where a
// division makes larger numbers.
void ExpectNear(glm::vec2 actual, glm::vec2 expected, const std::string& what, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

// Shared by all handlers, so calls on different objects keep their relative order. It outlives a
// test, so SetUp has to empty it.
std::vector<std::string> g_calls;

// Logs every pointer callback it receives as "<tag>.<callback>".
class PointerLog : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerClickHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
public:
    std::string tag = "log";
    // Copies taken at the moment of each callback, so a test can see what the event held then,
    // even if the event system changes the same data later in the press.
    std::vector<PointerEventData> received;

    void OnPointerDown(PointerEventData& d) override { Note("down", d); }
    void OnPointerUp(PointerEventData& d) override { Note("up", d); }
    void OnPointerClick(PointerEventData& d) override { Note("click", d); }
    void OnBeginDrag(PointerEventData& d) override { Note("begin", d); }
    void OnDrag(PointerEventData& d) override { Note("drag", d); }
    void OnEndDrag(PointerEventData& d) override { Note("end", d); }

private:
    // Writes both logs together, so entry i of received belongs to the i-th call on this object.
    // The two line up by index only while a single object is logging and g_calls has not been
    // cleared in between.
    void Note(const char* what, const PointerEventData& d) {
        g_calls.push_back(tag + "." + what);
        received.push_back(d);
    }
};

// Takes only downs (and so the press).
class DownOnly : public Component, public IPointerDownHandler {
public:
    void OnPointerDown(PointerEventData&) override { g_calls.push_back("downOnly.down"); }
};

class UiTest : public TestSupport::EngineTest {
protected:
    void SetUp() override { g_calls.clear(); }

    // Makes a root canvas, since the object gets no parent. The sorting order decides which canvas
    // is on top; creation order does not.
    Canvas* MakeCanvas(const char* name, int sortingOrder = 0) {
        auto* canvas = scene.CreateGameObject(name)->AddComponent<Canvas>();
        canvas->sortingOrder = sortingOrder;
        return canvas;
    }
    // The parent is any component, because only its transform is used: a canvas, another rect or
    // the bare Transform of a plain object all work. The fields are written after the component is
    // added, and nothing is laid out here; that happens on the first query or at the next layout
    // pass.
    RectTransform* MakeRect(Component& parent, const char* name, glm::vec2 anchorMin, glm::vec2 anchorMax,
                            glm::vec2 anchoredPosition, glm::vec2 sizeDelta, glm::vec2 pivot = {0.5f, 0.5f}) {
        GameObject* go = scene.CreateGameObject(name, &parent.GetTransform());
        auto* rt = go->AddComponent<RectTransform>();
        rt->anchorMin = anchorMin;
        rt->anchorMax = anchorMax;
        rt->anchoredPosition = anchoredPosition;
        rt->sizeDelta = sizeDelta;
        rt->pivot = pivot;
        return rt;
    }
    // A full-screen image.
    Image* MakeCover(Component& parent, const char* name) {
        // Anchors on opposite corners with a zero size delta make the rect equal to its parent's,
        // whatever the screen size.
        RectTransform* rt = MakeRect(parent, name, {0, 0}, {1, 1}, {0, 0}, {0, 0});
        return rt->GetGameObject().AddComponent<Image>();
    }
    // A 300x100 button at a position relative to the parent's centre.
    Button* MakeButton(Component& parent, const char* name, glm::vec2 at, int* clicks) {
        RectTransform* rt = MakeRect(parent, name, {0.5f, 0.5f}, {0.5f, 0.5f}, at, {300, 100});
        // The image gives raycasts something to hit; the button itself is a handler, not a
        // graphic.
        rt->GetGameObject().AddComponent<Image>();
        auto* button = rt->GetGameObject().AddComponent<Button>();
        // The callback keeps the raw pointer, so the counter must outlive any click on the button.
        // Null leaves the button without a listener.
        if (clicks) button->onClick.Subscribe([clicks] { ++*clicks; });
        return button;
    }
    // The object must have a RectTransform, as the result is dereferenced unchecked. The answer is
    // in screen pixels and so can be fed straight to Press and Release.
    static glm::vec2 CenterOf(const Component& c) { return c.GetComponent<RectTransform>()->ScreenCenter(); }

    void Frame() { engine.Step(kFrame); }
    // The input is queued before the step, so the frame that follows is the one that sees the edge
    // and sends the callbacks. Swapping the two would make each assertion look one frame too
    // early.
    void Press(glm::vec2 at) {
        Input::SimulateDown(at);
        Frame();
    }
    void MoveTo(glm::vec2 at) {
        Input::SimulateMove(at);
        Frame();
    }
    void Release(glm::vec2 at) {
        Input::SimulateUp(at);
        Frame();
    }

    // Bound to the engine held by the base class, which is constructed before this member.
    Scene& scene = engine.GetScene();
};

} // namespace

// ---- layout ----------------------------------------------------------------------------------

TEST_F(UiTest, ReferenceResolutionScalesToTheScreenAndAnchorsFollowIt) {
    Canvas* canvas = MakeCanvas("canvas");
    RectTransform* full = MakeRect(*canvas, "full", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    // The pivot is the top-right corner too, so the anchored position is the gap between the
    // badge's corner and the canvas's corner: 20 units in and 30 down.
    RectTransform* badge = MakeRect(*canvas, "badge", {1, 1}, {1, 1}, {-20, -30}, {300, 100}, {1, 1});
    RectTransform* button = MakeRect(*canvas, "button", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -400}, {300, 100});

    struct Case {
        int width, height;
        float scale;
    };
    // All three sizes have the reference aspect, so both axes give the same ratio, for example
    // 720/1080 = 1280/1920 = 2/3. The canvas therefore stays 1080x1920 units while only the pixels
    // change.
    for (const Case c : {Case{720, 1280, 2.0f / 3.0f}, Case{1080, 1920, 1.0f}, Case{360, 640, 1.0f / 3.0f}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_TRUE(Screen::SetResolution(c.width, c.height));
        const float s = c.scale, w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        EXPECT_NEAR(canvas->scaleFactor(), s, 1e-6f);
        ExpectNear(canvas->CanvasSize(), {1080, 1920}, "canvas size");

        // The local rect is measured from the pivot. With a centred pivot it starts at minus half
        // the size, and it is in canvas units, so it is the same at each resolution.
        EXPECT_EQ(full->GetRect(), (Rect{-540, -960, 1080, 1920}));
        // Corner 0 is bottom-left, 1 top-left and 2 top-right.
        const auto fullCorners = full->GetScreenCorners();
        ExpectNear(fullCorners[0], {0, 0}, "full bottom-left");
        ExpectNear(fullCorners[2], {w, h}, "full top-right");

        const auto badgeCorners = badge->GetScreenCorners();
        ExpectNear(badgeCorners[2], {w - 20 * s, h - 30 * s}, "badge top-right");
        // The far corner adds the size to the inset: 20 + 300 across and 30 + 100 down, both
        // scaled. At 720x1280 that is 720 - 213.3 and 1280 - 86.7.
        ExpectNear(badgeCorners[0], {w - 320 * s, h - 130 * s}, "badge bottom-left");
        ExpectNear(badgeCorners[1], {w - 320 * s, h - 30 * s}, "badge top-left");
        // Canvas space has its origin at the canvas centre, so the corner is 540 - 20 and 960 -
        // 30, without the scale.
        ExpectNear(badge->GetCanvasCorners()[2], {520, 930}, "badge in canvas space");

        ExpectNear(button->ScreenCenter(), {w / 2, h / 2 - 400 * s}, "button centre");
        // Half the width is 150 units, so these two points lie one unit inside and one unit
        // outside the right edge.
        EXPECT_TRUE(button->ContainsScreenPoint({w / 2 + 149 * s, h / 2 - 400 * s}));
        EXPECT_FALSE(button->ContainsScreenPoint({w / 2 + 151 * s, h / 2 - 400 * s}));
    }
}

TEST_F(UiTest, MatchInterpolatesBetweenWidthAndHeightOnOtherAspects) {
    Screen::SetResolution(720, 1600);
    Canvas* canvas = MakeCanvas("canvas");
    // A match of 0 takes the width ratio and 1 the height ratio. Between them the blend is
    // geometric: at 0.5 it is sqrt(0.667 * 0.833) = 0.745, where a plain average would give 0.75.
    // Values outside 0 to 1 are clamped, hence the same results for -3 and 7 as for 0 and 1.
    const struct {
        float match, scale;
    } cases[] = {{0.0f, 720.0f / 1080}, {1.0f, 1600.0f / 1920}, {0.5f, std::sqrt(720.0f / 1080 * 1600.0f / 1920)},
                 {-3.0f, 720.0f / 1080}, {7.0f, 1600.0f / 1920}};
    for (const auto& c : cases) {
        canvas->matchWidthOrHeight = c.match;
        EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-5f) << c.match;
        // The canvas size is the screen divided by the scale, so at 0.5 it is about 966 x 2147
        // units and matches the reference on neither axis.
        ExpectNear(canvas->CanvasSize(), glm::vec2(720, 1600) / c.scale, "canvas size", 1e-2f);
    }
    canvas->referenceResolution = {0, 1920};
    EXPECT_EQ(canvas->scaleFactor(), 1.0f) << "a broken reference resolution does not divide by zero";
}

// Expand keeps the whole reference area on the screen at any aspect: the canvas is the reference
// area grown along the screen's longer side, the centre stays the centre and edge anchors follow
// the screen's edges. At the reference aspect it is the width match.
TEST_F(UiTest, ExpandFitsTheWholeReferenceAreaOnEveryAspect) {
    Canvas* canvas = MakeCanvas("canvas");
    canvas->screenMatchMode = ScreenMatchMode::Expand;
    canvas->matchWidthOrHeight = 1.0f; // not read in this mode
    RectTransform* badge = MakeRect(*canvas, "badge", {1, 1}, {1, 1}, {-20, -30}, {300, 100}, {1, 1});
    // As wide as the reference area, with its top at 860 + 100 = 960, exactly the area's upper
    // edge. If the scale were any larger than the fit, it would stick out of the screen.
    RectTransform* title = MakeRect(*canvas, "title", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 860}, {1080, 200});
    // The scale is the smaller of the two ratios. For 1200x1600 these are 1.111 and 0.833, so
    // height decides and the canvas becomes 1200 / 0.833 = 1440 units wide. For 390x844 width
    // decides at 0.361 and the canvas grows to about 2337 units tall.
    const struct {
        int width, height;
        float scale;
        glm::vec2 canvasSize;
    } cases[] = {{720, 1280, 720.0f / 1080, {1080, 1920}},   {360, 640, 360.0f / 1080, {1080, 1920}},
                 {390, 844, 390.0f / 1080, {1080, 844 * 1080.0f / 390}}, {844, 390, 390.0f / 1920, {844 * 1920.0f / 390, 1920}},
                 {1280, 720, 720.0f / 1920, {1280 * 1920.0f / 720, 1920}}, {1200, 1600, 1600.0f / 1920, {1440, 1920}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_TRUE(Screen::SetResolution(c.width, c.height));
        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height), s = c.scale;
        EXPECT_NEAR(canvas->scaleFactor(), s, 1e-6f);
        ExpectNear(canvas->CanvasSize(), c.canvasSize, "canvas size", 1e-2f);
        ExpectNear(badge->GetScreenCorners()[2], {w - 20 * s, h - 30 * s}, "badge at the screen's corner", 1e-3f);
        const auto corners = title->GetScreenCorners();
        // Rounding may put an edge a hair outside the screen, so the bounds get the same small
        // slack as the positions.
        EXPECT_GE(corners[0].x, -1e-3f);
        EXPECT_LE(corners[2].x, w + 1e-3f);
        EXPECT_LE(corners[2].y, h + 1e-3f) << "the reference area's top edge is on the screen";
        ExpectNear(title->ScreenCenter(), {w / 2, h / 2 + 860 * s}, "title centre", 1e-3f);
    }
    canvas->screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    ASSERT_TRUE(Screen::SetResolution(844, 390));
    EXPECT_NEAR(canvas->scaleFactor(), 390.0f / 1920, 1e-6f) << "the match is read again";
}

TEST_F(UiTest, StretchedAnchorsPivotsAndNestedRects) {
    Screen::SetResolution(1080, 1920); // canvas units are pixels
    Canvas* canvas = MakeCanvas("canvas");
    // Stretched with insets: 50 left, 50 right, 100 bottom, 100 top.
    RectTransform* inset = MakeRect(*canvas, "inset", {0, 0}, {1, 1}, {0, 0}, {-100, -200});
    EXPECT_EQ(inset->GetRect(), (Rect{-490, -860, 980, 1720}));
    ExpectNear(inset->GetScreenCorners()[0], {50, 100}, "inset bottom-left");
    ExpectNear(inset->GetScreenCorners()[2], {1030, 1820}, "inset top-right");

    // Pivot at the bottom-left: the anchored position places that corner.
    RectTransform* corner = MakeRect(*canvas, "corner", {0, 0}, {0, 0}, {10, 20}, {200, 100}, {0, 0});
    // With the pivot at the corner the local rect starts at zero instead of minus half the size.
    EXPECT_EQ(corner->GetRect(), (Rect{0, 0, 200, 100}));
    ExpectNear(corner->GetScreenCorners()[0], {10, 20}, "corner bottom-left");

    // The left half of a 400x400 panel, the panel off-centre.
    RectTransform* panel = MakeRect(*canvas, "panel", {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 0}, {400, 400});
    // The panel spans 440 to 840 across and 760 to 1160 up. Anchors from 0 to 0.5 across and 0 to
    // 1 up cover its left half with no size delta needed.
    RectTransform* half = MakeRect(*panel, "half", {0, 0}, {0.5f, 1}, {0, 0}, {0, 0});
    EXPECT_EQ(half->Size(), glm::vec2(200, 400));
    ExpectNear(half->GetScreenCorners()[0], {540 + 100 - 200, 960 - 200}, "half bottom-left");
    ExpectNear(half->GetScreenCorners()[2], {540 + 100, 960 + 200}, "half top-right");

    // An object without a RectTransform lays its children out in its parent's rect.
    GameObject* plain = scene.CreateGameObject("plain", &panel->GetTransform());
    // Its anchor is the panel's top-right corner, 840 and 1160, since the plain object between
    // them adds no rect and no offset of its own.
    RectTransform* inPlain = MakeRect(plain->GetTransform(), "inPlain", {1, 1}, {1, 1}, {0, 0}, {10, 10}, {1, 1});
    ExpectNear(inPlain->GetScreenCorners()[2], {840, 1160}, "child of a plain object");

    // Setting a size changes only the size delta, which is the wanted size minus the span of the
    // anchors: 50 - 200 = -150 and 60 - 400 = -340. The anchors stay, so the rect still follows
    // its parent afterwards.
    half->SetSize({50, 60});
    EXPECT_EQ(half->sizeDelta, glm::vec2(-150, -340));
    EXPECT_EQ(half->Size(), glm::vec2(50, 60));
    // Drops the insets, so the rect equals the full canvas again.
    inset->Stretch();
    EXPECT_EQ(inset->GetRect(), (Rect{-540, -960, 1080, 1920}));
}

TEST_F(UiTest, TransformScaleAndRotationApplyAndScreenPointsRoundTrip) {
    Screen::SetResolution(1080, 1920);
    Canvas* canvas = MakeCanvas("canvas");
    RectTransform* panel = MakeRect(*canvas, "panel", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100});
    // Scaling happens around the pivot, here the centre, so 200x100 becomes 400x200 with the
    // middle still at (540, 960).
    panel->GetTransform().SetLocalScale({2, 2, 1});
    ExpectNear(panel->GetScreenCorners()[0], {340, 860}, "scaled bottom-left");
    ExpectNear(panel->GetScreenCorners()[2], {740, 1060}, "scaled top-right");

    // A quarter turn swaps the scaled sides to 200 wide and 400 tall. The point 190 above the
    // centre is now inside the half-height of 200, and the one 190 to the right is outside the
    // half-width of 100.
    panel->GetTransform().SetLocalEulerAngles({0, 0, 90});
    EXPECT_TRUE(panel->ContainsScreenPoint({540, 960 + 190})) << "turned upright: 400 tall";
    EXPECT_FALSE(panel->ContainsScreenPoint({540 + 190, 960}));

    const glm::vec2 local{30, -20};
    // Runs with the scale of 2 and the quarter turn still applied, so the inverse has to undo
    // both.
    const auto back = panel->ScreenPointToLocalPoint(panel->LocalPointToScreenPoint(local));
    ASSERT_TRUE(back.has_value());
    ExpectNear(*back, local, "round trip");

    // A zero scale squashes the rect to a point and cannot be inverted, so the conversion returns
    // an empty optional and the hit test must say no instead of dividing by zero.
    panel->GetTransform().SetLocalScale({0, 0, 0}); // a popup at the start of its animation
    EXPECT_FALSE(panel->ScreenPointToLocalPoint({540, 960}).has_value());
    EXPECT_FALSE(panel->ContainsScreenPoint({540, 960}));
}

TEST_F(UiTest, AnchoredPositionAndTransformStayInStep) {
    Screen::SetResolution(720, 1280);
    Canvas* canvas = MakeCanvas("canvas");
    // Adding a canvas does not place it. The transform holds its initial value until a pass runs,
    // so code reading transforms directly needs the pass first.
    EXPECT_EQ(canvas->GetTransform().Position(), glm::vec3(0, 0, 0)) << "laid out lazily";
    RectTransform* rt = MakeRect(*canvas, "coin", {1, 1}, {1, 1}, {-100, -100}, {100, 100});
    Transform& t = rt->GetTransform();
    const float s = 2.0f / 3.0f;

    Canvas::ForceUpdateCanvases();
    ExpectNear(glm::vec2(canvas->GetTransform().Position()), {360, 640}, "root canvas at the screen centre");
    // World space under a root canvas is screen space.
    ExpectNear(glm::vec2(t.Position()), {720 - 100 * s, 1280 - 100 * s}, "placed by its anchors");

    // The field and the transform can both be written, and the next pass has to tell which one
    // changed. This write goes from field to transform; the next one goes the other way.
    rt->anchoredPosition = {-200, -100};
    Canvas::ForceUpdateCanvases();
    ExpectNear(glm::vec2(t.Position()), {720 - 200 * s, 1280 - 100 * s}, "anchored position moves the transform");

    // Solving 720 + x * 2/3 = 360 and 1280 + y * 2/3 = 640 gives the anchored position expected
    // below.
    t.SetPosition({360, 640, 0}); // e.g. a tween to the screen centre
    Canvas::ForceUpdateCanvases();
    ExpectNear(rt->anchoredPosition, {-540, -960}, "the transform's move becomes the anchored position");

    // At scale 1 the kept offset gives 1080 - 540 and 1920 - 960. The pass must not mistake the
    // old transform position for a move by the caller, or the offset would be rewritten here.
    Screen::SetResolution(1080, 1920); // the anchor moves, the anchored position stays
    Canvas::ForceUpdateCanvases();
    ExpectNear(rt->anchoredPosition, {-540, -960}, "kept over a resize");
    ExpectNear(glm::vec2(t.Position()), {540, 960}, "still at the centre");

    // Re-parenting that keeps the world position keeps the place on screen.
    RectTransform* other = MakeRect(*canvas, "other", {0, 0}, {0, 0}, {100, 100}, {10, 10});
    Canvas::ForceUpdateCanvases(); // as a frame would: the new parent is in place
    t.SetParent(&other->GetTransform());
    Canvas::ForceUpdateCanvases();
    ExpectNear(rt->ScreenCenter(), {540, 960}, "same place after re-parenting");
    // The anchors are still the parent's top-right, now the corner of a 10x10 rect centred on
    // (100, 100), that is (105, 105). The anchored position becomes 435 and 855.
    ExpectNear(rt->anchoredPosition, {540 - 100 - 5, 960 - 100 - 5}, "relative to the new parent's anchors");
}

// The frame-start layout runs only when something changed; whatever changed, the frame after the
// change must leave every element where a full pass puts it, as a pass every frame did.
TEST_F(UiTest, EveryChangeIsLaidOutAtTheNextFrameStart) {
    // Handles to the objects a change may touch. Each case gets a fresh tree, so the changes do
    // not add up.
    struct Tree {
        Canvas* canvas = nullptr;
        Canvas* nested = nullptr;
        RectTransform *panel = nullptr, *coin = nullptr, *badge = nullptr, *hidden = nullptr, *inner = nullptr;
        GameObject* group = nullptr; // a plain object between rects
        std::vector<RectTransform*> rects;
    };
    struct Case {
        const char* name;
        std::function<void(Tree&)> change;
        bool moves = true; // false: the pass only puts back what the change disturbed
    };
    // Records the transform position and the anchored position of each rect, because a change to
    // either has to show up in the other. Exact values are kept, as a second pass must not cause
    // even a rounding drift.
    auto snapshot = [](const Tree& t) {
        std::vector<glm::vec2> v;
        for (RectTransform* rt : t.rects) {
            v.push_back(glm::vec2(rt->GetTransform().Position()));
            v.push_back(rt->anchoredPosition);
        }
        return v;
    };
    // Each entry disturbs layout by a different route: fields, transforms, parents, screen, canvas
    // settings, activation or new objects. A new way to affect layout needs an entry here, or a
    // skipped pass could go unnoticed.
    const std::vector<Case> cases = {
        {"anchored position", [](Tree& t) { t.coin->anchoredPosition += glm::vec2(-30, 5); }},
        {"anchors", [](Tree& t) { t.coin->anchorMin = t.coin->anchorMax = {0, 0}; }},
        {"pivot", [](Tree& t) { t.panel->pivot = {0, 1}; }},
        {"parent size", [](Tree& t) { t.panel->sizeDelta = {-300, -500}; }},
        {"parent size seen by a query first",
         [](Tree& t) {
             // The query brings the panel up to date before the frame starts. The frame must still
             // move the children hung on the panel's corner, so the early layout may not swallow
             // the change.
             t.panel->sizeDelta = {-300, -500};
             (void)t.panel->GetScreenCorners(); // lays out the panel alone
         }},
        {"transform moved", [](Tree& t) { t.coin->GetTransform().SetPosition({100, 200, 0}); }},
        {"re-parented", [](Tree& t) { t.coin->GetTransform().SetParent(&t.canvas->GetTransform()); }},
        {"plain object re-parented", [](Tree& t) { t.group->GetTransform().SetParent(&t.panel->GetTransform(), false); }},
        {"screen size", [](Tree&) { Screen::SetResolution(1080, 1920); }},
        {"reference resolution", [](Tree& t) { t.canvas->referenceResolution = {720, 1280}; }},
        {"root canvas moved", [](Tree& t) { t.canvas->GetTransform().SetLocalPosition({0, 0, 0}); }, false},
        {"activated", [](Tree& t) { t.hidden->GetGameObject().SetActive(true); }},
        {"nested canvas enabled", [](Tree& t) { t.nested->SetEnabled(true); }},
        {"element added",
         [](Tree& t) {
             GameObject* go = t.panel->GetGameObject().GetScene().CreateGameObject("late", &t.panel->GetTransform());
             RectTransform* rt = go->AddComponent<RectTransform>();
             rt->anchorMin = rt->anchorMax = {1, 0};
             rt->anchoredPosition = {-40, 40};
             // The added entry makes the later snapshot longer than the earlier one, so the two
             // differ by length alone. The comparison with the full pass is what checks where the
             // new rect was placed.
             t.rects.push_back(rt);
         }},
    };
    // Created before the first frame of the loop, so the steps below lay things out without an
    // explicit call.
    engine.System<EventSystem>(); // its frame start runs the pass
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case that changes the resolution, so each tree starts from the same 720x1280
        // screen.
        Screen::SetResolution(720, 1280);
        Tree t;
        t.canvas = MakeCanvas("canvas");
        t.panel = MakeRect(*t.canvas, "panel", {0, 0}, {1, 1}, {10, -20}, {-100, -100});
        t.coin = MakeRect(*t.panel, "coin", {1, 1}, {1, 1}, {-60, -60}, {80, 80});
        t.group = scene.CreateGameObject("group", &t.canvas->GetTransform());
        t.badge = MakeRect(t.group->GetTransform(), "badge", {0, 1}, {0, 1}, {50, -50}, {40, 40});
        RectTransform* shelf = MakeRect(*t.canvas, "shelf", {0.5f, 0}, {0.5f, 0}, {0, 100}, {400, 200});
        t.hidden = MakeRect(*t.panel, "hidden", {1, 1}, {1, 1}, {-10, -10}, {20, 20});
        // Sits on the shelf inside the root canvas, so enabling it again tests a subtree that a
        // nested canvas had taken out of sight.
        t.nested = shelf->GetGameObject().AddComponent<Canvas>();
        t.inner = MakeRect(*t.nested, "inner", {0, 0}, {0, 0}, {30, 30}, {10, 10});
        t.rects = {t.panel, t.coin, t.badge, shelf, t.hidden, t.inner};
        Frame();
        // Changed while out of sight: laid out when it comes back.
        t.hidden->GetGameObject().SetActive(false);
        t.nested->SetEnabled(false);
        Frame();
        // Written while the rects are hidden, so their transforms are out of date. The cases that
        // show them again must pick up these values, though nothing is written to the rects at
        // that time.
        t.hidden->anchoredPosition = {-15, -25};
        t.inner->anchoredPosition = {35, 45};
        Frame();
        // Lets the tree come to rest, so the change below is the only thing the next frame start
        // has left to notice.
        Frame();
        const auto before = snapshot(t);

        c.change(t);
        Frame();
        const auto after = snapshot(t);
        if (c.moves)
            EXPECT_NE(after, before) << "the change moved something";
        else
            EXPECT_EQ(after, before) << "put back at once";
        // Compares the frame's result with an unconditional pass. A rect the frame failed to
        // update would move now and make the snapshots differ.
        Canvas::ForceUpdateCanvases();
        EXPECT_EQ(snapshot(t), after) << "a full pass has nothing left to do";

        // Takes the whole tree along with its root, and the extra step lets that settle before the
        // next case builds objects with the same names.
        Destroy(&t.canvas->GetGameObject());
        Frame();
    }
}

TEST_F(UiTest, NestedCanvasesShareTheRootScale) {
    Screen::SetResolution(360, 640);
    Canvas* root = MakeCanvas("root", 3);
    RectTransform* popup = MakeRect(*root, "popup", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    Canvas* nested = popup->GetGameObject().AddComponent<Canvas>();
    // Lies under the nested canvas and sets no override, so it must take the 8 of the canvas above
    // it and not the root's 3.
    Canvas* plain = MakeRect(*popup, "plain", {0, 0}, {1, 1}, {0, 0}, {0, 0})->GetGameObject().AddComponent<Canvas>();
    nested->overrideSorting = true;
    nested->sortingOrder = 8;
    EXPECT_TRUE(root->IsRootCanvas());
    EXPECT_FALSE(nested->IsRootCanvas());
    EXPECT_EQ(nested->RootCanvas(), root);
    EXPECT_NEAR(nested->scaleFactor(), 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(nested->EffectiveSortingOrder(), 8);
    EXPECT_EQ(plain->EffectiveSortingOrder(), 8) << "a nested canvas without override draws with its parent";
    ExpectNear(popup->GetScreenCorners()[2], {360, 640}, "nested canvas content is laid out in the root");
    // The root's scale already reaches the children through the hierarchy. Driving the nested
    // canvas as well would shrink its content twice, to 1/9 here instead of 1/3.
    EXPECT_EQ(nested->GetTransform().LocalScale(), glm::vec3(1, 1, 1)) << "only root canvases are driven";
}

// ---- raycasts and clicks ---------------------------------------------------------------------

TEST_F(UiTest, ButtonClicksThroughTheEventSystem) {
    // Down and up offsets and moves are all relative to the button's centre; the moves do not
    // build on one another.
    struct Case {
        const char* name;
        glm::vec2 downOffset, upOffset; // from the button's centre, screen pixels
        std::vector<glm::vec2> moves;   // between down and up
        bool sameFrame = false;
        int clicks;
    };
    // The drag threshold is 10 px from the press point. The wiggle reaches 7.2 px at (6, 4) and
    // still clicks, while 60 px does not, even though the release is on the button. Nothing here
    // takes drags, so passing the threshold is enough to lose the click.
    const Case cases[] = {
        {"down then up on it", {0, 0}, {0, 0}, {}, false, 1},
        {"both edges in one frame", {0, 0}, {5, 0}, {}, true, 1},
        {"a wiggle within the drag threshold", {0, 0}, {3, 0}, {{6, 4}, {-5, 2}}, false, 1},
        {"down on it, up elsewhere", {0, 0}, {0, 300}, {}, false, 0},
        {"down elsewhere, up on it", {0, 300}, {0, 0}, {}, false, 0},
        {"dragged off and back", {0, 0}, {0, 0}, {{0, 300}}, false, 0},
        {"dragged beyond the threshold on it", {0, 0}, {60, 0}, {{60, 0}}, false, 0},
    };
    Canvas* canvas = MakeCanvas("canvas");
    int clicks = 0;
    Button* button = MakeButton(*canvas, "button", {0, -400}, &clicks);
    const glm::vec2 center = CenterOf(*button);
    for (const Case& c : cases) {
        clicks = 0;
        Input::SimulateDown(center + c.downOffset);
        // Skipping this step leaves the down and the up to be handled by the same frame, as with a
        // tap shorter than a frame. Neither edge may be lost.
        if (!c.sameFrame) Frame();
        for (glm::vec2 m : c.moves) MoveTo(center + m);
        Release(center + c.upOffset);
        Frame();
        EXPECT_EQ(clicks, c.clicks) << c.name;
        EXPECT_FALSE(button->IsPressed()) << c.name;
    }
}

TEST_F(UiTest, DisabledButtonsDoNotClick) {
    Canvas* canvas = MakeCanvas("canvas");
    int clicks = 0;
    Button* button = MakeButton(*canvas, "button", {0, 0}, &clicks);
    auto* group = canvas->GetGameObject().AddComponent<CanvasGroup>();
    const glm::vec2 at = CenterOf(*button);
    // Returns the clicks of this press alone and resets the counter, so the checks below do not
    // depend on those before them.
    auto click = [&] {
        Press(at);
        Release(at);
        return std::exchange(clicks, 0);
    };
    button->interactable = false;
    EXPECT_EQ(click(), 0) << "not interactable";
    button->interactable = true;
    // The group sits on the canvas object, so the button must look up its parents to learn that it
    // is blocked.
    group->interactable = false;
    EXPECT_EQ(click(), 0) << "a canvas group above says no";
    group->interactable = true;
    button->SetEnabled(false);
    EXPECT_EQ(click(), 0) << "component disabled";
    button->SetEnabled(true);
    EXPECT_EQ(click(), 1);

    // Made non-interactable by its own click: the next click does nothing.
    button->onClick.Subscribe([&] { button->interactable = false; });
    EXPECT_EQ(click(), 1);
    EXPECT_EQ(click(), 0);
}

TEST_F(UiTest, AHigherCanvasBlocksRaycastsUnlessItLetsThemThrough) {
    Canvas* game = MakeCanvas("game", 0);
    int clicks = 0;
    Button* button = MakeButton(*game, "button", {0, 0}, &clicks);
    Canvas* overlay = MakeCanvas("overlay", 5);
    Image* curtain = MakeCover(*overlay, "curtain");
    Canvas* below = MakeCanvas("below", -1); // created last, sorted lowest
    Image* backdrop = MakeCover(*below, "backdrop");
    const glm::vec2 at = CenterOf(*button);

    std::vector<RaycastResult> hits;
    // Results come topmost first: order 5, then 0, then -1. Depth falls along the list as well.
    EventSystem::RaycastAll(at, hits);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].graphic.Get(), curtain);
    EXPECT_EQ(hits[0].sortingOrder, 5);
    EXPECT_EQ(hits[0].canvas.Get(), overlay);
    EXPECT_EQ(hits[1].gameObject.Get(), &button->GetGameObject());
    EXPECT_EQ(hits[2].graphic.Get(), backdrop);
    EXPECT_GT(hits[0].depth, hits[1].depth);

    auto click = [&] {
        Press(at);
        Release(at);
        return std::exchange(clicks, 0);
    };
    EXPECT_EQ(click(), 0) << "the curtain takes the press";

    // Each setting below is switched, tested and put back, so a click that gets through has
    // exactly one cause.
    curtain->raycastTarget = false;
    EXPECT_EQ(click(), 1);
    curtain->raycastTarget = true;

    auto* group = overlay->GetGameObject().AddComponent<CanvasGroup>();
    group->blocksRaycasts = false;
    EXPECT_EQ(click(), 1) << "a group that lets raycasts through";
    group->blocksRaycasts = true;

    curtain->GetGameObject().SetActive(false);
    EXPECT_EQ(click(), 1) << "inactive objects are not hit";
    curtain->GetGameObject().SetActive(true);

    overlay->SetEnabled(false);
    EXPECT_EQ(click(), 1) << "a disabled canvas hides its content";
    overlay->SetEnabled(true);

    // Now lower than both other canvases, so the curtain is still hit but no longer first. This
    // one is not undone, as the last check relies on it.
    overlay->sortingOrder = -5;
    EXPECT_EQ(click(), 1) << "sorted below the game canvas";
    EXPECT_EQ(EventSystem::RaycastTop(at).graphic.Get(), button->GetComponent<Image>());
}

TEST_F(UiTest, WithinACanvasLaterSiblingsAndChildrenAreOnTop) {
    Canvas* canvas = MakeCanvas("canvas");
    Image* first = MakeCover(*canvas, "first");
    Image* second = MakeCover(*canvas, "second");
    Image* child = MakeCover(*first, "child");
    const glm::vec2 at{360, 640};
    auto order = [&] {
        std::vector<const Graphic*> out;
        for (const RaycastResult& r : EventSystem::RaycastAll(at)) out.push_back(r.graphic.Get());
        return out;
    };
    // Drawing order walks the tree as first, child, second, and the topmost is the last drawn, so
    // the hit list is that order reversed. A child lies above its parent but below the parent's
    // later siblings.
    EXPECT_EQ(order(), (std::vector<const Graphic*>{second, child, first}));
    // Moves the object ahead of its sibling in the hierarchy, which puts it at the bottom of the
    // hit list with no change to any sorting order.
    second->GetTransform().SetAsFirstSibling();
    EXPECT_EQ(order(), (std::vector<const Graphic*>{child, first, second}));
    EXPECT_TRUE(EventSystem::IsPointerOverUI(at));
    EXPECT_FALSE(EventSystem::IsPointerOverUI({-10, 640})) << "off screen";

    // A nested canvas that overrides sorting rises above a root canvas sorted between.
    Canvas* middle = MakeCanvas("middle", 3);
    Image* middleCover = MakeCover(*middle, "middleCover");
    // Lifts first together with its child to order 4, above middle at 3. Second stays with the
    // outer canvas at 0, so one canvas's content now lies on both sides of another's.
    Canvas* raised = first->GetGameObject().AddComponent<Canvas>();
    raised->overrideSorting = true;
    raised->sortingOrder = 4;
    EXPECT_EQ(order(), (std::vector<const Graphic*>{child, first, middleCover, second}));
}

TEST_F(UiTest, CallbacksGoToTheFirstHandlerUpTheHierarchy) {
    Canvas* canvas = MakeCanvas("canvas");
    RectTransform* panel = MakeRect(*canvas, "panel", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    auto* log = panel->GetGameObject().AddComponent<PointerLog>();
    log->tag = "panel";
    // Covers the panel, so raycasts hit the icon and the callbacks have to climb to the panel.
    Image* icon = MakeCover(*panel, "icon"); // no handler of its own
    Press(CenterOf(*icon));
    Release(CenterOf(*icon));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"panel.down", "panel.up", "panel.click"}));
    ASSERT_FALSE(log->received.empty());
    // The raw field names the object that was hit, the other one the object whose handler took the
    // press. The latter is still empty in the down callback, so a handler must not rely on it
    // there.
    EXPECT_EQ(log->received[0].rawPointerPress.Get(), &icon->GetGameObject());
    EXPECT_EQ(log->received[0].pointerPress.Get(), nullptr) << "set once the down went out";
    EXPECT_EQ(log->received[2].pointerPress.Get(), &panel->GetGameObject());

    // A down-only handler below takes the press: the click handler above gets no click.
    g_calls.clear();
    icon->GetGameObject().AddComponent<DownOnly>();
    Press(CenterOf(*icon));
    Release(CenterOf(*icon));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"downOnly.down"}));

    // Pressing nothing reaches nobody, and releasing over a handler does not click it.
    g_calls.clear();
    icon->GetGameObject().SetActive(false);
    // The panel still has its handler, but its only graphic ignores raycasts and the icon is
    // inactive. Without a hit there is no starting point for the climb to a handler.
    panel->GetGameObject().AddComponent<Image>()->raycastTarget = false;
    Press({360, 640});
    Release({360, 640});
    EXPECT_TRUE(g_calls.empty());
    EXPECT_FALSE(EventSystem::IsPointerOverUI());
}

TEST_F(UiTest, DragSequenceArrivesInOrderWithPositions) {
    Screen::SetResolution(1080, 1920);
    Canvas* canvas = MakeCanvas("canvas");
    Image* catcher = MakeCover(*canvas, "catcher");
    auto* log = catcher->GetGameObject().AddComponent<PointerLog>();
    log->tag = "pad";

    Press({100, 100});
    MoveTo({104, 103}); // 5 px: under the 10 px threshold
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pad.down"}));
    // 30 px from the press, so the drag begins, and both the begin and the first drag callback go
    // out in this same frame.
    MoveTo({130, 100});
    MoveTo({150, 120});
    Frame(); // held still: no drag callback
    // The pointer moves 10 px more with the release, yet no further drag callback comes. The new
    // position arrives with the up, which precedes the end of the drag.
    Release({160, 120});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pad.down", "pad.begin", "pad.drag", "pad.drag", "pad.up", "pad.end"}));

    const auto& r = log->received;
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[1].position, glm::vec2(130, 100));
    EXPECT_EQ(r[1].pressPosition, glm::vec2(100, 100));
    // The delta is the step since the previous frame, from (104, 103) to (130, 100), and not the
    // distance from the press point.
    EXPECT_EQ(r[1].delta, glm::vec2(26, -3));
    EXPECT_FALSE(r[1].dragging) << "dragging is set after OnBeginDrag";
    EXPECT_TRUE(r[2].dragging);
    EXPECT_EQ(r[3].position, glm::vec2(150, 120));
    EXPECT_EQ(r[3].delta, glm::vec2(20, 20));
    EXPECT_EQ(r[4].position, glm::vec2(160, 120));
    EXPECT_FALSE(r[4].eligibleForClick);
    EXPECT_EQ(r[5].pointerDrag.Get(), &catcher->GetGameObject());
    EXPECT_FALSE(System<EventSystem>().IsPressing());
}

TEST_F(UiTest, ADragTakenAboveReleasesTheButtonAtOnce) {
    Canvas* canvas = MakeCanvas("canvas");
    RectTransform* list = MakeRect(*canvas, "list", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    // The list has no graphic, so it is reached only by climbing from the button that was hit.
    // Both are candidates, the button for the press and the list for the drag.
    auto* scroller = list->GetGameObject().AddComponent<PointerLog>();
    scroller->tag = "list";
    int clicks = 0;
    Button* button = MakeButton(*list, "item", {0, 0}, &clicks);
    const glm::vec2 at = CenterOf(*button);

    Press(at);
    EXPECT_TRUE(button->IsPressed());
    // 40 px is past the drag threshold. The list takes the drag, and the button gets its up right
    // then, not at the real release, so it does not stay pressed while the list moves.
    MoveTo(at + glm::vec2(0, 40));
    EXPECT_FALSE(button->IsPressed()) << "the button got its up when the drag began";
    Release(at);
    EXPECT_EQ(clicks, 0);
    // The list also handles down and up, but those went to the button as the nearer handler, so
    // only drag callbacks show up here.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"list.begin", "list.drag", "list.end"}));
}

TEST_F(UiTest, APressOnUiIsSeenByGameplayQueries) {
    Canvas* canvas = MakeCanvas("canvas");
    Button* button = MakeButton(*canvas, "button", {0, 0}, nullptr);
    bool overAtDown = false;
    // Asks during Update, in the very frame the press arrives, as gameplay code would. The event
    // system must have looked at the pointer before that, or the answer would belong to the
    // previous frame.
    struct Probe : Component {
        bool* seen = nullptr;
        void Update() override {
            if (Input::PointerDown()) *seen = EventSystem::IsPointerOverUI();
        }
    };
    scene.CreateGameObject("probe")->AddComponent<Probe>()->seen = &overAtDown;
    Press(CenterOf(*button));
    EXPECT_TRUE(overAtDown);
    Release(CenterOf(*button));
    // The flag is true from the first press, so reading false here shows that the probe ran again
    // and overwrote it. The canvas has no graphic at this point, and a canvas alone does not count
    // as UI under the pointer.
    Press({10, 10});
    EXPECT_FALSE(overAtDown);
}

// ---- graphics ----------------------------------------------------------------------------------

TEST(ImageFill, AmountIsClampedAndShapesTheFilledRect) {
    Engine engine;
    auto* image = engine.GetScene().CreateGameObject("bar")->AddComponent<Image>();
    // NaN fails ordinary comparisons and could slip through a plain clamp, so it has its own row
    // and must come out as 0. Infinity clamps to 1 like any other value that is too large.
    const struct {
        float in, out;
    } cases[] = {{-0.5f, 0}, {0, 0}, {0.25f, 0.25f}, {1, 1}, {1.5f, 1},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 1}};
    for (const auto& c : cases) {
        image->SetFillAmount(c.in);
        EXPECT_EQ(image->FillAmount(), c.out) << c.in;
    }

    const Rect r{-50, -10, 100, 20};
    image->SetFillAmount(0.25f);
    EXPECT_EQ(image->FilledRect(r), r) << "a simple image draws whole";
    image->type = ImageType::Filled;
    image->fillMethod = FillMethod::Horizontal;
    // A quarter of 100 units is 25, measured from the left edge at -50. With the origin on the
    // right the strip starts at 50 - 25 = 25 instead.
    EXPECT_EQ(image->FilledRect(r), (Rect{-50, -10, 25, 20}));
    image->fillOrigin = FillOrigin::Right;
    EXPECT_EQ(image->FilledRect(r), (Rect{25, -10, 25, 20}));
    image->fillMethod = FillMethod::Vertical;
    image->fillOrigin = FillOrigin::Top;
    // A quarter of the height of 20 is 5, and the strip hangs from the top edge at 10, so it
    // starts at y = 5 over the full width.
    EXPECT_EQ(image->FilledRect(r), (Rect{-50, 5, 100, 5}));
    // A radial fill is not a smaller rectangle, so the full rect is returned and the amount has to
    // be applied when drawing.
    image->fillMethod = FillMethod::Radial360;
    EXPECT_EQ(image->FilledRect(r), r);
}

TEST(RichText, ParsesTheSubsetAndShowsEverythingElseLiterally) {
    const Color green = *Color::FromHex("#02CE55");
    const Color red{1, 0, 0, 1};
    struct Case {
        // The input and the runs it must give: text, bold flag and colour. An empty colour means
        // the run has none of its own and takes the label's.
        const char* text;
        std::vector<TextRun> runs;
    };
    // Neighbouring runs of the same style merge, so two bold tags give a single xy, and empty tags
    // give no run. A tag counts only with a properly nested partner. In the crossed case the bold
    // closes inside the colour, so both bold tags turn into text while the colour pair still
    // applies.
    const Case cases[] = {
        {"", {}},
        {"plain", {{"plain", false, {}}}},
        {"<b>bold</b> rest", {{"bold", true, {}}, {" rest", false, {}}}},
        {"<b><color=#02CE55>Allow now</color></b>, so you will not be distracted by random ads later!",
         {{"Allow now", true, green}, {", so you will not be distracted by random ads later!", false, {}}}},
        {"<color=#ff000080>half</color>", {{"half", false, Color(1, 0, 0, 128.0f / 255)}}},
        {"<b>a<color=#FF0000>b</color>c</b>", {{"a", true, {}}, {"b", true, red}, {"c", true, {}}}},
        {"<b></b>", {}},
        {"<b>x</b><b>y</b>", {{"xy", true, {}}}},
        // Not in the subset, or broken: literal.
        {"<i>x</i>", {{"<i>x</i>", false, {}}}},
        {"<color=red>x</color>", {{"<color=red>x</color>", false, {}}}},
        {"<color=#12345>x</color>", {{"<color=#12345>x</color>", false, {}}}},
        {"<b>never closed", {{"<b>never closed", false, {}}}},
        {"never opened</b>", {{"never opened</b>", false, {}}}},
        {"<b><color=#FF0000>x</b></color>", {{"<b>", false, {}}, {"x</b>", false, red}}},
        {"a < b > c", {{"a < b > c", false, {}}}},
        {"<<b>x</b>", {{"<", false, {}}, {"x", true, {}}}},
        {"1 < 2 <b>", {{"1 < 2 <b>", false, {}}}},
        {"x <", {{"x <", false, {}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseRichText(c.text), c.runs) << c.text;
}

TEST(TextComponent, RunsFollowTheTextAndMeasureByGlyphs) {
    Engine engine;
    auto* text = engine.GetScene().CreateGameObject("label")->AddComponent<Text>();
    EXPECT_FALSE(text->IsRaycastTarget());
    text->fontSize = 20;
    text->text = "<b>ab</b>c";
    EXPECT_EQ(text->Runs(), (std::vector<TextRun>{{"ab", true, {}}, {"c", false, {}}}));
    EXPECT_EQ(text->PlainText(), "abc");
    // Width adds up per glyph, with a separate advance for bold: two bold letters and one regular
    // one at size 20. The tags themselves take no room.
    EXPECT_FLOAT_EQ(text->PreferredWidth(), 2 * 20 * Text::BoldAdvancePerEm + 20 * Text::AdvancePerEm);

    // Runs must follow a change of this flag or of the text with no refresh call, so neither may
    // be answered from an outdated parse.
    text->supportRichText = false;
    EXPECT_EQ(text->Runs(), (std::vector<TextRun>{{"<b>ab</b>c", false, {}}}));
    text->supportRichText = true;
    text->text = "LEVEL 7";
    EXPECT_EQ(text->PlainText(), "LEVEL 7");

    text->text = "d\xC3\xA9j\xC3\xA0\nvu"; // two-byte letters count once
    // The widest line counts, here the four letters before the line break. Counting bytes instead
    // would give six.
    EXPECT_FLOAT_EQ(text->PreferredWidth(), 4 * 20 * Text::AdvancePerEm);
    // A width of zero means no wrapping, so only the line break in the text splits it.
    EXPECT_EQ(text->LineCount(0), 2);
    text->text = "";
    EXPECT_EQ(text->LineCount(0), 0);
    EXPECT_EQ(text->PreferredHeight(), 0);

    // Word wrap at 11 units per glyph: "aaa bbb" is 77 wide.
    text->text = "aaa bbb";
    EXPECT_EQ(text->LineCount(80), 1);
    EXPECT_EQ(text->LineCount(70), 2) << "the second word moves down";
    // 30 units hold two glyphs of 11, so each three-letter word breaks into two plus one, which
    // gives four lines.
    EXPECT_EQ(text->LineCount(30), 4) << "words wider than the line break inside";
}

TEST_F(UiTest, RenderListOrdersCanvasesAndCarriesColoursFillsAndText) {
    Screen::SetResolution(1080, 1920);
    // Created before the world canvas but sorted above it, so the batches must come out in reverse
    // order of creation.
    Canvas* hud = MakeCanvas("hud", 2);
    Canvas* world = MakeCanvas("world", 0);
    Image* sky = MakeCover(*world, "sky");
    sky->color = Color(0, 0, 1, 1);

    RectTransform* meterRt = MakeRect(*hud, "meter", {0.5f, 0}, {0.5f, 0}, {0, 100}, {400, 40});
    Image* meter = meterRt->GetGameObject().AddComponent<Image>();
    meter->type = ImageType::Filled;
    meter->SetFillAmount(0.75f);
    meter->cornerRadius = 12;
    meter->sprite = "UI/Bar";
    // The group's alpha multiplies into the colour of everything below it: 1 * 0.5 for the meter
    // and 0.8 * 0.5 = 0.4 for the label.
    hud->GetGameObject().AddComponent<CanvasGroup>()->alpha = 0.5f;
    RectTransform* labelRt = MakeRect(*meterRt, "label", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    Text* label = labelRt->GetGameObject().AddComponent<Text>();
    label->text = "<color=#FF0000>x</color>2";
    label->color = Color(1, 1, 1, 0.8f);
    label->alignment = TextAnchor::MiddleCenter;
    int clicks = 0;
    Button* button = MakeButton(*hud, "button", {0, 0}, &clicks);
    button->interactable = false;

    UIRenderList list;
    // The list is a snapshot of the scene at this moment. Later changes to graphics or buttons
    // show up only after another build.
    list.Build();
    ASSERT_EQ(list.Batches().size(), 2u);
    EXPECT_EQ(list.Batches()[0].canvas, world);
    EXPECT_EQ(list.Batches()[1].canvas, hud);
    EXPECT_EQ(list.Batches()[1].sortingOrder, 2);
    const auto worldItems = list.ItemsOf(list.Batches()[0]);
    ASSERT_EQ(worldItems.size(), 1u);
    EXPECT_EQ(worldItems[0].color, Color(0, 0, 1, 1));
    ExpectNear(worldItems[0].corners[2], {1080, 1920}, "sky top-right");

    const auto hudItems = list.ItemsOf(list.Batches()[1]);
    // Items follow the hierarchy, parents before children: meter, its label, then the button. The
    // indices used below depend on that order.
    ASSERT_EQ(hudItems.size(), 3u);
    const UIDrawItem& bar = hudItems[0];
    EXPECT_EQ(bar.kind, UIDrawKind::Rect);
    EXPECT_EQ(bar.graphic, meter);
    EXPECT_EQ(bar.color, Color(1, 1, 1, 0.5f));
    EXPECT_EQ(bar.fillAmount, 0.75f);
    EXPECT_EQ(bar.imageType, ImageType::Filled);
    EXPECT_EQ(bar.cornerRadius, 12);
    EXPECT_EQ(bar.sprite, "UI/Bar");
    // The full local rect, not the filled part. The amount of 0.75 travels beside it, and whoever
    // draws the item has to apply it.
    EXPECT_EQ(bar.rect, (Rect{-200, -20, 400, 40}));
    ExpectNear(bar.corners[0], {340, 80}, "meter bottom-left");

    const UIDrawItem& text = hudItems[1];
    EXPECT_EQ(text.kind, UIDrawKind::Text);
    ASSERT_EQ(text.runs.size(), 2u);
    EXPECT_EQ(text.runs[0].text, "x");
    // A run's own colour replaces the label's red, green and blue but keeps the label's faded
    // alpha. The second run has no colour and uses the label's as it is.
    EXPECT_EQ(text.RunColor(text.runs[0]), Color(1, 0, 0, 0.4f));
    EXPECT_EQ(text.RunColor(text.runs[1]), Color(1, 1, 1, 0.4f));
    EXPECT_EQ(text.alignment, TextAnchor::MiddleCenter);
    EXPECT_EQ(text.fontSize, 40);

    const UIDrawItem& disabled = hudItems[2];
    const Color d = button->colors.disabledColor;
    // The tint's own alpha is multiplied by the group's 0.5, so both kinds of fading add up in
    // effect.
    EXPECT_EQ(disabled.color, Color(d.r, d.g, d.b, d.a * 0.5f)) << "tinted as disabled";

    button->interactable = true;
    Press(CenterOf(*button));
    // Rebuilt after the press frame to pick up the new tint. Nothing taken from the first build is
    // read after this, and the items are fetched afresh.
    list.Build();
    const Color p = button->colors.pressedColor;
    EXPECT_EQ(list.ItemsOf(list.Batches()[1])[2].color, Color(p.r, p.g, p.b, 0.5f)) << "tinted while pressed";
    Release(CenterOf(*button));
    list.Build();
    EXPECT_EQ(list.ItemsOf(list.Batches()[1])[2].color, Color(1, 1, 1, 0.5f));
    EXPECT_EQ(clicks, 1);
}

TEST(UiComponents, RegisterForTheSceneLoaderWithTheirFields) {
    RegisterUIComponents();
    RegisterUIComponents(); // again: no effect
    for (const char* name : {"RectTransform", "Canvas", "CanvasGroup", "Image", "Text", "Button"})
        EXPECT_NE(ComponentRegistry::Find(name), nullptr) << name;
    const ComponentType* button = ComponentRegistry::Find("Button");
    ASSERT_NE(button, nullptr);
    // Scene data addresses fields by these strings, so renaming one breaks loading even if the C++
    // member still compiles.
    for (const char* field : {"interactable", "transition", "colors", "targetGraphic"})
        EXPECT_NE(button->Fields().Find(field), nullptr) << field;
    const ComponentType* image = ComponentRegistry::Find("Image");
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->Fields().Find("fillAmount"), nullptr);

    // Resetting to the defaults gives what a fresh component starts with.
    Engine engine;
    GameObject* go = engine.GetScene().CreateGameObject("o");
    auto* text = go->AddComponent<Text>();
    auto* img = go->AddComponent<Image>();
    auto* rt = go->AddComponent<RectTransform>();
    auto* canvas = go->AddComponent<Canvas>();
    // Puts a value other than the default into one or two fields of each component, so the reset
    // has something to undo.
    text->fontSize = 0;
    img->cornerRadius = 5;
    text->raycastTarget = true;
    img->SetFillAmount(0.1f);
    rt->sizeDelta = {};
    canvas->referenceResolution = {};
    ComponentRegistry::ApplyDefaults(*text);
    ComponentRegistry::ApplyDefaults(*img);
    ComponentRegistry::ApplyDefaults(*rt);
    ComponentRegistry::ApplyDefaults(*canvas);
    EXPECT_EQ(text->fontSize, 40);
    EXPECT_FALSE(text->raycastTarget);
    // The amount is set through a method and not a public field, so this shows that the reset
    // reaches it too. A full bar is the starting state.
    EXPECT_EQ(img->FillAmount(), 1.0f);
    EXPECT_EQ(rt->sizeDelta, glm::vec2(100, 100));
    EXPECT_EQ(canvas->referenceResolution, glm::vec2(1080, 1920));
}
