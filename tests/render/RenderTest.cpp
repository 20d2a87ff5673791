// The GL renderer drawing small fixed scenes off-screen (Mesa llvmpipe), checked where the
// picture is certain. Skips only when no GL context can be created at all. With
// ROOFSHOT_TEST_PICTURES=DIR every test leaves its last picture there, to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/NullRenderer.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Screen.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/Rendering.h"
#include "platform/graphics/Vignette.h"
#include "platform/motion/MotionComponents.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UIComponents.h"
#include "render/GlRenderer.h"
#include "render/GlWindow.h"
#include "render/Screenshot.h"
#include "support/SkipUnlessStrict.h"

using namespace Platform;
using namespace Platform::UI;
namespace fs = std::filesystem;

// This folder of the source tree.
#define ROOFSHOT_SOURCE_TESTS ROOFSHOT_TEST_DATA "/.."

namespace {

// The same 9:16 shape as the 1080x1920 canvas reference, so canvas units scale evenly on both
// axes.
constexpr int W = 360, H = 640;
constexpr float kFrame = 1.0f / 60.0f;

struct Rgb {
    int r, g, b;
};

// Rows count from the top here, while world and canvas heights grow upwards. Callers holding such
// a height y pass H - 1 - y.
Rgb Pixel(const Render::Picture& p, int x, int yFromTop) {
    const auto c = p.At(x, yFromTop);
    return {c[0], c[1], c[2]};
}

Rgb ToRgb(const Color& c) {
    // Rounds to the nearest step instead of cutting off: 0.5 gives 127.5 and so 128, the value the
    // blending and particle tests expect.
    return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
            static_cast<int>(std::lround(c.b * 255))};
}

::testing::AssertionResult Near(Rgb actual, Rgb expected, int tolerance) {
    // Every channel has to be within the tolerance by itself; a close match in two does not make
    // up for the third.
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.r << ", " << actual.g << ", " << actual.b << "), expected ("
                                         << expected.r << ", " << expected.g << ", " << expected.b << ") +- " << tolerance;
}

// Pixels of a region (x, y from the top) for which pred holds.
template <class P>
int Count(const Render::Picture& p, int x0, int y0, int x1, int y1, P pred) {
    // The end column and row are excluded, so (0, 0, W, H) covers the whole picture without
    // reading past it.
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (pred(Pixel(p, x, y))) ++n;
    return n;
}

// The window with its GL context is shared by all tests of the suite, while engine and renderer
// are made anew for each one. State left in the context can therefore meet the next test, but
// scene state cannot.
class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The static raw pointer takes over ownership until TearDownTestSuite deletes the window.
        // On failure it stays null and windowError keeps the reason for SetUp to report.
        window = Render::GlWindow::OpenOffscreen(W, H, windowError).release();
    }
    static void TearDownTestSuite() {
        delete window;
        window = nullptr;
    }

    void SetUp() override {
        if (!window) ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context can be created here: " << windowError;
        ASSERT_EQ(window->DrawableWidth(), W);
        ASSERT_EQ(window->DrawableHeight(), H);
        engine = std::make_unique<Engine>();
        Screen::SetResolution(W, H);
        // The renderer needs the window's context to exist, so it comes after the window checks;
        // TearDown lets it go before the engine.
        renderer = std::make_unique<Render::GlRenderer>();
    }
    // Googletest calls this even when SetUp skipped or failed. Both pointers may then still be
    // null, and reset does nothing.
    void TearDown() override {
        renderer.reset(); // its GPU objects go while the context lives
        engine.reset();
    }

    Scene& GetScene() { return engine->GetScene(); }

    Camera* MakeCamera(glm::vec3 position = {0, 0, -10}) {
        GameObject* go = GetScene().CreateGameObject("Main Camera");
        go->SetTag("MainCamera");
        go->GetTransform().SetPosition(position);
        return go->AddComponent<Camera>();
    }
    MeshRenderer* MakeMesh(const char* name, PrimitiveType type, glm::vec3 at, const Material& material,
                           glm::vec3 size = glm::vec3(1.0f)) {
        GameObject* go = GetScene().CreateGameObject(name);
        go->GetTransform().SetPosition(at);
        auto* filter = go->AddComponent<MeshFilter>();
        filter->primitive = type;
        filter->size = size;
        auto* r = go->AddComponent<MeshRenderer>();
        r->material = material;
        return r;
    }
    // Canvases with a higher sortingOrder are drawn over lower ones, whatever the order in which
    // they were made.
    Canvas* MakeCanvas(const char* name, int sortingOrder = 0) {
        auto* canvas = GetScene().CreateGameObject(name)->AddComponent<Canvas>();
        canvas->sortingOrder = sortingOrder;
        return canvas;
    }
    // A rect with its bottom-left corner at `at` (canvas units from the screen's bottom-left).
    RectTransform* MakeRect(Component& parent, const char* name, glm::vec2 at, glm::vec2 size) {
        GameObject* go = GetScene().CreateGameObject(name, &parent.GetTransform());
        auto* rt = go->AddComponent<RectTransform>();
        // With anchors and pivot all at the bottom-left, anchoredPosition is simply the corner's
        // offset from the parent's corner. A rect at (30, 30) of size 300 starts 10 pixels in and
        // is 100 pixels wide.
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->pivot = {0, 0};
        rt->anchoredPosition = at;
        rt->sizeDelta = size;
        return rt;
    }
    Image* MakeImage(Component& parent, const char* name, glm::vec2 at, glm::vec2 size, Color color) {
        auto* image = MakeRect(parent, name, at, size)->GetGameObject().AddComponent<Image>();
        image->color = color;
        return image;
    }
    Text* MakeText(Component& parent, const char* name, glm::vec2 at, glm::vec2 size, std::string text, int fontSize = 90) {
        auto* t = MakeRect(parent, name, at, size)->GetGameObject().AddComponent<Text>();
        t->text = std::move(text);
        t->fontSize = fontSize;
        t->color = Color::Black();
        return t;
    }

    // Advances the scene by one frame, renders it with the GL renderer directly and reads the
    // pixels back. Changes made to components before the call show in the picture, but time moves
    // on too, so anything animated differs between two calls.
    Render::Picture Draw() {
        engine->Step(kFrame);
        renderer->Render(W, H);
        Render::Picture p = Render::ReadFramebuffer(W, H);
        // The file is named after the test, so a test that draws several times overwrites its
        // picture and the last one stays.
        if (const char* dir = std::getenv("ROOFSHOT_TEST_PICTURES")) {
            std::string error;
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            Render::WritePng(std::string(dir) + "/" + info->test_suite_name() + "." + info->name() + ".png", p, error);
        }
        return p;
    }

    // Canvas units are three screen pixels here (1080x1920 reference on 360x640).
    static int ToPixels(float canvasUnits) { return static_cast<int>(std::lround(canvasUnits / 3.0f)); }

    static inline Render::GlWindow* window = nullptr;
    static inline std::string windowError;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Render::GlRenderer> renderer;
};

const Material kSky = Material::SkyGradient({0.9f, 0.2f, 0.1f}, {0.2f, 0.9f, 0.3f}, {0.1f, 0.2f, 0.9f});

TEST_F(RenderTest, SkyGradientFollowsTheViewAndFillsWhereNothingIs) {
    RenderSettings::SetSkybox(kSky);
    Camera* camera = MakeCamera();
    // A negative pitch turns the view upwards.
    camera->GetTransform().SetEulerAngles({-20, 0, 0}); // look up a little: the top row sees high sky
    const Render::Picture p = Draw();
    for (int y : {0, H / 4, H / 2, H - 1}) {
        // Takes the ray through the pixel's centre and flips the row, as viewport y grows upwards:
        // row 0 gives about 0.9992 and row 639 about 0.0008. The material's CPU colour for that
        // ray is the reference for the shader.
        const glm::vec3 direction = camera->ViewportPointToRay({0.5f, 1.0f - (y + 0.5f) / H, 0}).direction;
        EXPECT_TRUE(Near(Pixel(p, W / 2, y), ToRgb(kSky.SkyColor(direction)), 3)) << "row " << y;
    }
    EXPECT_TRUE(renderer->Stats().sky);
    EXPECT_EQ(renderer->Stats().meshes, 0);
}

TEST_F(RenderTest, WithoutASkyMaterialTheCameraBackgroundShows) {
    // A Lit material is no sky gradient, so no sky is drawn. Other tests use the same step to get
    // a plain background.
    RenderSettings::SetSkybox(Material::Lit(Color::White()));
    MakeCamera()->backgroundColor = {0.2f, 0.4f, 0.6f, 1};
    const Render::Picture p = Draw();
    EXPECT_TRUE(Near(Pixel(p, 5, 5), {51, 102, 153}, 1));
    EXPECT_FALSE(renderer->Stats().sky);
}

TEST_F(RenderTest, MeshesDrawTheirMaterialWithDepthAndHidingRemovesThem) {
    RenderSettings::SetSkybox(kSky);
    MakeCamera();
    // At distance 10 a unit is about 55 pixels. The red front face, at distance 9, reaches some 62
    // pixels from the centre, and the blue one, at 12, some 139. The sample 90 pixels to the right
    // therefore falls on blue alone.
    MeshRenderer* front = MakeMesh("front", PrimitiveType::Box, {0, 0, 0}, Material::Unlit({1, 0, 0}), glm::vec3(2));
    // Bigger, behind the red box: shows around it, never over it.
    MakeMesh("back", PrimitiveType::Box, {0, 0, 5}, Material::Unlit({0, 0, 1}), glm::vec3(6));
    MakeMesh("ball", PrimitiveType::Sphere, {-1.8f, 4, 0}, Material::Unlit({1, 1, 0}));

    Render::Picture p = Draw();
    EXPECT_TRUE(Near(Pixel(p, W / 2, H / 2), {255, 0, 0}, 1));
    EXPECT_TRUE(Near(Pixel(p, W / 2 + 90, H / 2), {0, 0, 255}, 1)) << "the far box around the near one";
    // WorldToScreenPoint measures y from the bottom, so the row is flipped before the picture is
    // read.
    const glm::vec3 ball = Camera::Main()->WorldToScreenPoint({-1.8f, 4, 0});
    EXPECT_TRUE(Near(Pixel(p, static_cast<int>(ball.x), H - 1 - static_cast<int>(ball.y)), {255, 255, 0}, 1));
    EXPECT_EQ(renderer->Stats().meshes, 3);

    // The blue box was hidden at the centre by depth; once the red one is off, the same pixel has
    // to show it.
    front->SetEnabled(false);
    p = Draw();
    EXPECT_TRUE(Near(Pixel(p, W / 2, H / 2), {0, 0, 255}, 1));
    EXPECT_EQ(renderer->Stats().meshes, 2);
}

TEST_F(RenderTest, MeshesWhollyOutsideTheViewCostNoDrawCall) {
    RenderSettings::SetSkybox(kSky);
    MakeCamera(); // at z -10 looking along +Z; the view is about 6.5 wide at the origin
    MakeMesh("seen", PrimitiveType::Box, {0, 0, 0}, Material::Unlit({1, 0, 0}));
    // Spans x from -4.2 to -2.2, across the view's left edge near -3.25. Culling by the centre
    // point alone could pass here, so the pixel in column 0 is checked as well.
    MakeMesh("on the left edge", PrimitiveType::Box, {-3.2f, 0, 0}, Material::Unlit({0, 1, 0}), glm::vec3(2));
    MakeMesh("behind", PrimitiveType::Sphere, {0, 0, -20}, Material::Lit({0, 0, 1}));
    MakeMesh("aside", PrimitiveType::Box, {40, 0, 0}, Material::Lit({0, 0, 1}));
    // Even its nearest face, 25 units in front of its centre, is at z 1975.
    MakeMesh("past the far plane", PrimitiveType::Box, {0, 0, 2000}, Material::Lit({0, 0, 1}), glm::vec3(50));

    const Render::Picture p = Draw();
    EXPECT_TRUE(Near(Pixel(p, W / 2, H / 2), {255, 0, 0}, 1));
    EXPECT_TRUE(Near(Pixel(p, 0, H / 2), {0, 255, 0}, 1)) << "a mesh partly in view is drawn";
    // Stats().meshes counts what the list asked for, culled or not; drawCalls shows what was
    // really sent.
    EXPECT_EQ(renderer->Stats().meshes, 5) << "counted like the null renderer counts them";
    EXPECT_EQ(renderer->Stats().drawCalls, 3) << "two meshes and the sky";
}

TEST_F(RenderTest, PrimitivesFaceOutwardsAndAreLitBySunAndAmbient) {
    RenderSettings::SetSkybox(kSky);
    RenderSettings::SetAmbientLight({0.3f, 0.3f, 0.3f, 1});
    MakeCamera();
    // A sun shining straight along +Z lights the faces that look at the camera (-Z) fully.
    auto* light = GetScene().CreateGameObject("Sun")->AddComponent<Light>();
    light->intensity = 0.5f;
    struct Case {
        PrimitiveType type;
        bool flat;
        float normalY; // of the surface at the centre of the view (the cone's side leans back)
    };
    // Flat and smooth shading are both covered. The cone's 0.4472 is 1 / sqrt(5), the upward part
    // of the normal on a side that rises two units for each unit it leans in.
    const Case cases[] = {{PrimitiveType::Box, true, 0},      {PrimitiveType::Box, false, 0},
                          {PrimitiveType::Cylinder, false, 0}, {PrimitiveType::Capsule, true, 0},
                          {PrimitiveType::Sphere, false, 0},   {PrimitiveType::Cone, true, 0.4472f}};
    for (const Case& c : cases) {
        MakeMesh("shape", c.type, {0, 0, 0}, Material::Lit(Color::White(), c.flat), glm::vec3(2));
        const Render::Picture p = Draw();
        // Ambient (brighter on upward faces) plus the sun on the face turned to it. A shape turned
        // inside out would show its far side's inner face instead, lit by the ambient light only.
        const float lit = 0.3f * (0.85f + 0.15f * c.normalY) + 0.5f * std::sqrt(1 - c.normalY * c.normalY);
        // For an upright face this is 0.3 * 0.85 + 0.5 = 0.755, or 193. For the cone it is about
        // 0.275 + 0.447 = 0.722, or 184. Ambient light alone would give 65, far outside the
        // tolerance.
        EXPECT_TRUE(Near(Pixel(p, W / 2, H / 2), ToRgb({lit, lit, lit}), 4))
            << static_cast<int>(c.type) << (c.flat ? " flat" : " smooth");
        // All shapes stand at the origin, so each has to go before the next is made, or the centre
        // pixel might show the wrong one.
        for (MeshRenderer* r : GetScene().FindObjectsOfType<MeshRenderer>()) Destroy(&r->GetGameObject());
    }
}

TEST_F(RenderTest, ImagesDrawWhereTheyAreWithRoundedCornersAndFills) {
    RenderSettings::SetSkybox(Material::Lit(Color::White()));
    MakeCamera()->backgroundColor = Color::Black();
    Canvas* canvas = MakeCanvas("HUD");
    MakeImage(*canvas, "square", {30, 30}, {300, 300}, {0, 0, 1});
    Image* round = MakeImage(*canvas, "round", {390, 30}, {300, 300}, {0, 1, 0});
    // Half the side of 300. The sample at (400, 40) is about 198 units from the centre at (540,
    // 180), so it lies outside the radius of 150 but still inside the rect.
    round->cornerRadius = 150; // a disc
    Image* half = MakeImage(*canvas, "half", {30, 390}, {300, 300}, {1, 0, 0});
    half->type = ImageType::Filled;
    half->fillMethod = FillMethod::Horizontal;
    half->fillOrigin = FillOrigin::Left;
    // The rect runs from x 30 to 330, so the fill ends at 180: the sample at 100 is red and the
    // one at 260 stays background.
    half->SetFillAmount(0.5f);
    Image* pie = MakeImage(*canvas, "pie", {390, 390}, {300, 300}, {1, 1, 1});
    pie->type = ImageType::Filled;
    pie->fillMethod = FillMethod::Radial360;
    pie->fillOrigin = FillOrigin::RadialTop;
    pie->fillClockwise = true;
    // The pie's centre is (540, 540). The samples lie 70 units to either side of it, one in the
    // filled quarter and two in its neighbours, which catches a wrong origin or direction.
    pie->SetFillAmount(0.25f); // the quarter from twelve to three o'clock
    Image* empty = MakeImage(*canvas, "empty", {750, 30}, {300, 300}, {1, 1, 1});
    empty->type = ImageType::Filled;
    empty->SetFillAmount(0);

    const Render::Picture p = Draw();
    // Takes canvas units from the bottom-left: (180, 180) becomes column 60, row 579.
    auto at = [&](float cx, float cy) { return Pixel(p, ToPixels(cx), H - 1 - ToPixels(cy)); };
    EXPECT_TRUE(Near(at(180, 180), {0, 0, 255}, 1)) << "square centre";
    EXPECT_TRUE(Near(at(35, 35), {0, 0, 255}, 1)) << "square corner";
    EXPECT_TRUE(Near(at(540, 180), {0, 255, 0}, 1)) << "disc centre";
    EXPECT_TRUE(Near(at(400, 40), {0, 0, 0}, 1)) << "outside the disc, inside its rect";
    EXPECT_TRUE(Near(at(100, 540), {255, 0, 0}, 1)) << "filled left half";
    EXPECT_TRUE(Near(at(260, 540), {0, 0, 0}, 1)) << "empty right half";
    EXPECT_TRUE(Near(at(610, 610), {255, 255, 255}, 1)) << "pie: upper right quarter";
    EXPECT_TRUE(Near(at(470, 610), {0, 0, 0}, 1)) << "pie: upper left";
    EXPECT_TRUE(Near(at(610, 470), {0, 0, 0}, 1)) << "pie: lower right";
    EXPECT_TRUE(Near(at(900, 180), {0, 0, 0}, 1)) << "fill amount 0 draws nothing";
    EXPECT_TRUE(Near(at(540, 1500), {0, 0, 0}, 1)) << "nothing drawn where nothing is";
    // Five images were made; the one with fill amount 0 is not counted.
    EXPECT_EQ(renderer->Stats().uiRects, 4);
}

TEST_F(RenderTest, TextsDrawInkInsideTheirRectWithBoldAndColourRuns) {
    RenderSettings::SetSkybox(Material::Lit(Color::White()));
    MakeCamera()->backgroundColor = Color::White();
    Canvas* canvas = MakeCanvas("HUD");
    MakeText(*canvas, "regular", {60, 1500}, {960, 150}, "Hold to Play");
    MakeText(*canvas, "bold", {60, 1200}, {960, 150}, "<b>Hold to Play</b>");
    MakeText(*canvas, "coloured", {60, 900}, {960, 150}, "<color=#FF0000>RED</color> <color=#0000FF>BLUE</color>");

    const Render::Picture p = Draw();
    auto dark = [](Rgb c) { return c.r < 100 && c.g < 100 && c.b < 100; };
    // Turns a canvas rect into pixel bounds from the top. The first text's rect becomes columns 20
    // to 340 and rows 90 to 140.
    auto box = [&](float x, float y, float w, float h, auto pred) {
        return Count(p, ToPixels(x), H - ToPixels(y + h), ToPixels(x + w), H - ToPixels(y), pred);
    };
    const int regularInk = box(60, 1500, 960, 150, dark);
    const int boldInk = box(60, 1200, 960, 150, dark);
    EXPECT_GT(regularInk, 300);
    EXPECT_GT(boldInk, regularInk * 1.2) << "bold strokes are wider";
    // The thresholds count nearly pure colour. An edge pixel half covered by red on white is about
    // (255, 128, 128) and is left out, so 100 such pixels mean solid strokes.
    EXPECT_GT(box(60, 900, 960, 150, [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }), 100) << "red run";
    EXPECT_GT(box(60, 900, 960, 150, [](Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }), 100) << "blue run";
    // Only white outside the texts' rects.
    const int notWhite = Count(p, 0, 0, W, H, [](Rgb c) { return c.r < 250 || c.g < 250 || c.b < 250; });
    // The box from y 900 to 1650 spans all three texts. If its count equals that of the whole
    // picture, no ink lies beyond it.
    EXPECT_EQ(notWhite, box(60, 900, 960, 750, [](Rgb c) { return c.r < 250 || c.g < 250 || c.b < 250; }));
    EXPECT_EQ(renderer->Stats().uiTexts, 3);
}

TEST_F(RenderTest, LightTextGetsADarkOutline) {
    RenderSettings::SetSkybox(Material::Lit(Color::White()));
    MakeCamera()->backgroundColor = Color::White();
    Canvas* canvas = MakeCanvas("HUD");
    // With text and background both white, any dark pixel has to come from the outline. The large
    // font size gives the outline enough length to count.
    Text* t = MakeText(*canvas, "white", {60, 800}, {960, 300}, "LEVEL 7", 200);
    t->color = Color::White();
    const Render::Picture p = Draw();
    const int dark = Count(p, 0, 0, W, H, [](Rgb c) { return c.r < 160; });
    EXPECT_GT(dark, 200) << "white text on white shows through its outline";
}

TEST_F(RenderTest, ACanvasOfHigherSortingOrderCoversEverything) {
    RenderSettings::SetSkybox(kSky);
    MakeCamera();
    MakeMesh("box", PrimitiveType::Box, {0, 0, 0}, Material::Unlit({1, 0, 0}), glm::vec3(2));
    Canvas* curtain = MakeCanvas("Curtain", 100);
    auto* rt = MakeRect(*curtain, "cover", {0, 0}, {0, 0});
    // Overrides the corner anchors from MakeRect. Anchors stretched from 0 to 1 with a zero
    // sizeDelta make the rect exactly as large as the canvas.
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->GetGameObject().AddComponent<Image>()->color = {0.08f, 0.09f, 0.14f, 1};
    // Made after the curtain but sorted below it.
    Canvas* hud = MakeCanvas("HUD", 0);
    MakeImage(*hud, "badge", {60, 60}, {300, 300}, {0, 1, 0});
    MakeText(*hud, "label", {100, 1200}, {900, 200}, "<b>SCORE</b>");

    const Render::Picture p = Draw();
    const Rgb curtainColour = ToRgb({0.08f, 0.09f, 0.14f});
    // Counts the pixels that differ from the curtain, so a single one showing the box, the badge
    // or the label fails the test.
    EXPECT_EQ(Count(p, 0, 0, W, H, [&](Rgb c) { return !Near(c, curtainColour, 1); }), 0);

    // Half faded, the scene shows through.
    rt->GetComponent<Image>()->color = {0, 0, 0, 0.5f};
    const Render::Picture half = Draw();
    // Black at alpha 0.5 over the red box leaves 127.5 of 255. The centre is at canvas (540, 960),
    // clear of both the badge and the label.
    EXPECT_TRUE(Near(Pixel(half, W / 2, H / 2), {128, 0, 0}, 2));
}

TEST_F(RenderTest, ParticlesAndTheVignette) {
    RenderSettings::SetSkybox(Material::Lit(Color::White()));
    Camera* camera = MakeCamera();
    camera->backgroundColor = Color::White();
    GameObject* fx = GetScene().CreateGameObject("Sparks");
    fx->GetTransform().SetPosition({2, 3, 0});
    auto* ps = fx->AddComponent<ParticleSystem>();
    ps->main.playOnAwake = false;
    // No speed, no shape and no emission of its own keep the three particles stacked exactly at
    // the object, and a lifetime of 10 seconds outlasts the few frames drawn. The pixel at that
    // point is then certain.
    ps->main.startSpeed = 0;
    ps->main.startSize = 1.5f;
    ps->main.startLifetime = 10;
    ps->main.startColor = {1, 0.5f, 0, 1};
    ps->shape.enabled = false;
    ps->emission.enabled = false;
    ps->Emit(3);
    Render::Picture p = Draw();
    const glm::vec3 s = camera->WorldToScreenPoint({2, 3, 0});
    EXPECT_TRUE(Near(Pixel(p, static_cast<int>(s.x), H - 1 - static_cast<int>(s.y)), {255, 128, 0}, 3));
    EXPECT_EQ(renderer->Stats().particles, 3);
    EXPECT_TRUE(Near(Pixel(p, 2, 2), {255, 255, 255}, 0));

    auto* vignette = camera->GetGameObject().AddComponent<Vignette>();
    vignette->active = true;
    vignette->intensity = 0.6f;
    p = Draw();
    EXPECT_TRUE(renderer->Stats().vignette);
    EXPECT_LT(Pixel(p, 2, 2).r, 60) << "dark corners";
    // The tolerance is 0: the vignette must leave the middle of the picture untouched, not merely
    // almost white.
    EXPECT_TRUE(Near(Pixel(p, W / 2, H / 2 + 40), {255, 255, 255}, 0)) << "clear centre";
}

TEST_F(RenderTest, RebuildingAfterALostContextGivesTheSamePicture) {
    RenderSettings::SetSkybox(kSky);
    MakeCamera();
    MakeMesh("box", PrimitiveType::Box, {0, -1, 0}, Material::Lit({0.9f, 0.5f, 0.1f}), glm::vec3(2));
    MakeMesh("pole", PrimitiveType::Cylinder, {2, 0, 1}, Material::Lit({0.2f, 0.6f, 0.9f}, false));
    Canvas* canvas = MakeCanvas("HUD");
    // The see-through, rounded bar brings blending into the comparison, next to meshes with flat
    // and smooth shading and text in two colours.
    MakeImage(*canvas, "bar", {60, 1700}, {960, 120}, {1, 1, 1, 0.8f})->cornerRadius = 60;
    MakeText(*canvas, "title", {60, 1700}, {960, 120}, "<b>Allow</b> <color=#02CE55>now</color>", 80);

    const Render::Picture before = Draw();
    std::string error;
    ASSERT_TRUE(window->RecreateContext(error)) << error;
    // The order matters: the new context is current first, then the renderer is told that its old
    // objects are gone, and only then does it build new ones in that context.
    renderer->OnContextLost();
    ASSERT_TRUE(renderer->Rebuild());
    // Renders without Draw, which would step the engine. The scene is the same as before, so the
    // pictures have to match exactly and need no tolerance.
    renderer->Render(W, H);
    const Render::Picture after = Render::ReadFramebuffer(W, H);
    EXPECT_TRUE(before == after);
    // One cached mesh for the box and one for the cylinder, both made again after the loss.
    EXPECT_EQ(renderer->CachedMeshCount(), 2u);
}

// Frames sent on without waiting (EndFrame) and a read-back taken a frame later show exactly
// the frames drawn, also when the next frame rewrites the buffers and the framebuffer meanwhile.
TEST_F(RenderTest, FramesEndedWithoutWaitingAndPicturesTakenLaterAreTheFramesDrawn) {
    RenderSettings::SetSkybox(kSky);
    MakeCamera();
    MakeMesh("box", PrimitiveType::Box, {0, -1, 0}, Material::Lit({0.9f, 0.5f, 0.1f}), glm::vec3(2));
    Canvas* canvas = MakeCanvas("HUD");
    Image* bar = MakeImage(*canvas, "bar", {60, 1500}, {960, 300}, {1, 0, 0});
    MakeText(*canvas, "title", {60, 1500}, {960, 300}, "<b>Go</b>", 120);
    const Color colours[] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    std::vector<Render::Picture> drawn; // each colour's frame, drawn and read back the waiting way
    for (const Color& c : colours) {
        bar->color = c;
        drawn.push_back(Draw());
    }
    // If two reference pictures were equal, a picture from the wrong frame could pass the checks
    // below.
    ASSERT_FALSE(drawn[0] == drawn[1]);

    Render::PendingPicture pending;
    EXPECT_FALSE(pending.Pending());
    // Each round draws a frame, takes the picture started in the round before and then starts its
    // own. Round 0 has nothing to take; round 4 takes frame 3, which is colour 0 again. Take has
    // to come before Start, as one PendingPicture holds one read-back at a time.
    for (size_t frame = 0; frame < 6; ++frame) {
        bar->color = colours[frame % 3];
        engine->Step(kFrame);
        renderer->Render(W, H);
        window->EndFrame();
        if (frame > 0) {
            ASSERT_TRUE(pending.Pending());
            EXPECT_TRUE(pending.Take() == drawn[(frame - 1) % 3]) << "the picture of frame " << frame - 1;
        }
        pending.Start(W, H);
    }
    // The last round's picture is still waiting: frame 5, colour 2, green.
    EXPECT_TRUE(pending.Take() == drawn[5 % 3]);
    EXPECT_FALSE(pending.Pending());
    EXPECT_TRUE(pending.Take().Empty()) << "nothing pending";
    // Waits for the frames sent on by EndFrame before the framebuffer is read the plain way; it
    // still holds frame 5.
    window->Finish();
    EXPECT_TRUE(Render::ReadFramebuffer(W, H) == drawn[5 % 3]);
}

TEST_F(RenderTest, TheNullRendererDrawsNothingButCountsWhatItWasAskedFor) {
    RenderSettings::SetSkybox(kSky);
    MakeCamera();
    MakeMesh("box", PrimitiveType::Box, {0, 0, 0}, Material::Unlit({1, 0, 0}), glm::vec3(2));
    auto null = std::make_shared<NullRenderer>();
    // From here on each engine step renders through the null renderer. The fixture's GL renderer
    // is not called in this test.
    RenderSystem::Attach(null);
    // Whatever the framebuffer holds at this point, perhaps an earlier test's picture; what
    // matters is that it stays the same.
    Render::Picture blank = Render::ReadFramebuffer(W, H);
    for (int i = 0; i < 3; ++i) engine->Step(kFrame);
    EXPECT_TRUE(Render::ReadFramebuffer(W, H) == blank);
    EXPECT_EQ(null->FramesRendered(), 3);
    EXPECT_EQ(null->LastWidth(), W);
    EXPECT_EQ(null->Stats().meshes, 1);
    EXPECT_TRUE(null->Stats().sky);
    EXPECT_EQ(null->Stats().drawCalls, 0);
    // Frames count from 1, so three steps end at frame 3.
    EXPECT_EQ(FindSystem<RenderSystem>()->LastRenderedFrame(), 3);
}

} // namespace

namespace {

// The showcase scene (tests/render/showcase) loads through the scene files and draws all its kinds.
TEST_F(RenderTest, TheShowcaseSceneLoadsAndDrawsEveryKind) {
    // The component types are registered before the scene is loaded, so that the loader can create
    // them from the file.
    RegisterRenderComponents();
    RegisterMotionComponents();
    UI::RegisterUIComponents();
    Resources::SetRoot(fs::path(ROOFSHOT_SOURCE_TESTS) / "render" / "showcase");
    auto loaded = Resources::LoadSceneFile("Scenes/Main");
    ASSERT_TRUE(loaded) << loaded.Error().ToString();
    for (int i = 0; i < 30; ++i) engine->Step(kFrame); // the exhaust gets going
    const Render::Picture p = Draw();
    const RenderStats& stats = renderer->Stats();
    // These counts belong to the showcase scene's files and have to change along with them. The
    // particles get a lower bound, as their number depends on how long the scene has run.
    EXPECT_EQ(stats.meshes, 29);
    EXPECT_GT(stats.particles, 10);
    EXPECT_EQ(stats.uiRects, 9);
    EXPECT_EQ(stats.uiTexts, 5);
    EXPECT_TRUE(stats.sky);
    EXPECT_FALSE(p.Empty());
    // The null renderer reads the same lists and so counts the same.
    NullRenderer null;
    // No engine step lies between the two renderers, so both read the scene in the same state and
    // even the particle counts must agree.
    null.Render(W, H);
    const RenderStats& counted = null.Stats();
    EXPECT_EQ(counted.meshes, stats.meshes);
    EXPECT_EQ(counted.particles, stats.particles);
    EXPECT_EQ(counted.uiRects, stats.uiRects);
    EXPECT_EQ(counted.uiTexts, stats.uiTexts);
    EXPECT_EQ(counted.sky, stats.sky);
    EXPECT_EQ(counted.vignette, stats.vignette);
}

} // namespace

namespace {

TEST_F(RenderTest, SpritesComeFromTheAssetsFolderAndAMissingOneIsAPlainRect) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    // Whatever an earlier process with the same id left there is removed first.
    const fs::path root = fs::temp_directory_path() / ("roofshot-sprites-" + std::to_string(::getpid()));
    fs::remove_all(root);
    Render::Picture flag;
    flag.width = 2;
    flag.height = 1;
    flag.rgb = {255, 0, 0, 0, 0, 255}; // red | blue
    std::string error;
    // The folder does not exist at this point, so WritePng has to create it along with Sprites.
    ASSERT_TRUE(Render::WritePng(root / "Sprites" / "Flag.png", flag, error)) << error;
    Resources::SetRoot(root);

    RenderSettings::SetSkybox(Material::Lit(Color::White()));
    MakeCamera()->backgroundColor = Color::Black();
    Canvas* canvas = MakeCanvas("HUD");
    // Two texels across 600 units have their centres at 150 and 450, the very points sampled
    // below. Smooth filtering between the texels does not mix the colours there.
    MakeImage(*canvas, "flag", {0, 0}, {600, 300}, Color::White())->sprite = "Sprites/Flag";
    MakeImage(*canvas, "lost", {0, 600}, {300, 300}, {0, 1, 0})->sprite = "Sprites/Nowhere";
    // Capturing begins before the first draw, when the missing sprite is first looked for. The
    // second draw is there to show that no further warning follows.
    EngineLog::Capture log;
    Render::Picture p = Draw();
    p = Draw();
    fs::remove_all(root);

    EXPECT_TRUE(Near(Pixel(p, ToPixels(150), H - 1 - ToPixels(150)), {255, 0, 0}, 2));
    EXPECT_TRUE(Near(Pixel(p, ToPixels(450), H - 1 - ToPixels(150)), {0, 0, 255}, 2));
    EXPECT_TRUE(Near(Pixel(p, ToPixels(150), H - 1 - ToPixels(750)), {0, 255, 0}, 1)) << "drawn in its colour";
    EXPECT_EQ(log.On(LogChannel::Warning).size(), 1u) << "told once, not every frame";
    EXPECT_TRUE(log.Contains("Sprites/Nowhere"));
}

} // namespace
