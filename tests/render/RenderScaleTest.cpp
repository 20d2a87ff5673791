// A window whose screen is scaled down draws the frame at the smaller size and stretches it over
// the whole drawable; the engine's screen follows the scale.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UIComponents.h"
#include "render/GlRenderer.h"
#include "render/GlWindow.h"
#include "render/Screenshot.h"
#include "support/SkipUnlessStrict.h"

using namespace Platform;
using namespace Platform::UI;

namespace {

constexpr int W = 180, H = 320;

bool IsRed(const Render::Picture& p, int x, int yFromTop) {
    const auto c = p.At(x, yFromTop);
    return c[0] > 200 && c[1] < 60 && c[2] < 60;
}

} // namespace

TEST(RenderScaleTest, AScaledScreenIsDrawnSmallAndShownFullSize) {
    std::string error;
    auto window = Render::GlWindow::OpenOffscreen(W, H, error);
    if (!window) ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context can be created here: " << error;
    {
        Engine engine;
        Screen::SetResolution(W, H);
        RegisterUIComponents();
        GameObject* cameraObject = engine.GetScene().CreateGameObject("Main Camera");
        cameraObject->SetTag("MainCamera");
        cameraObject->AddComponent<Camera>()->backgroundColor = Color(0.1f, 0.2f, 0.9f, 1.0f);
        // A red image over the screen's top-right quarter (canvas units: 1080x1920 over the screen).
        auto* canvas = engine.GetScene().CreateGameObject("Canvas")->AddComponent<Canvas>();
        GameObject* imageObject = engine.GetScene().CreateGameObject("Red", &canvas->GetTransform());
        auto* rect = imageObject->AddComponent<RectTransform>();
        rect->anchorMin = rect->anchorMax = {0, 0};
        rect->pivot = {0, 0};
        rect->anchoredPosition = {540, 960};
        rect->sizeDelta = {540, 960};
        imageObject->AddComponent<Image>()->color = Color(1, 0, 0, 1);
        auto renderer = std::make_unique<Render::GlRenderer>();

        auto draw = [&] {
            engine.Step(1 / 60.f);
            window->BeginFrame();
            renderer->Render(Screen::width(), Screen::height());
            window->Present();
            return Render::ReadFramebuffer(W, H);
        };
        // A first frame without the image: what a scaled frame leaves undrawn would stay from it.
        imageObject->SetActive(false);
        EXPECT_FALSE(IsRed(draw(), W * 3 / 4, H / 4));
        imageObject->SetActive(true);

        EXPECT_FALSE(window->SetRenderScale(0)) << "no screen of no size";
        EXPECT_FALSE(window->SetRenderScale(1.5f));
        ASSERT_TRUE(window->SetRenderScale(0.5f));
        EXPECT_EQ(Screen::width(), W / 2);
        EXPECT_EQ(Screen::height(), H / 2);
        const Render::Picture scaled = draw();
        EXPECT_EQ(scaled.width, W);
        // The same picture, only coarser: the image still covers the top-right quarter.
        EXPECT_TRUE(IsRed(scaled, W * 3 / 4, H / 4));
        EXPECT_TRUE(IsRed(scaled, W - 3, 3));
        EXPECT_FALSE(IsRed(scaled, W / 4, H * 3 / 4));
        EXPECT_FALSE(IsRed(scaled, W / 4, H / 4));

        ASSERT_TRUE(window->SetRenderScale(1));
        EXPECT_EQ(Screen::width(), W);
        const Render::Picture full = draw();
        EXPECT_TRUE(IsRed(full, W - 1, 0));
        EXPECT_FALSE(IsRed(full, W / 2 - 1, H / 2));
        renderer.reset(); // its GPU objects go while the context lives
    }
}
