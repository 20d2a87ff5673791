// The tracking-consent overlay of the shipped scene as the player sees it on an iPhone: the card
// above the game, the green Allow button with its glow, the header's green "Allow now".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "Boot.h"
#include "game/ui/CommonOverlays.h"
#include "game/ui/CommonUiController.h"
#include "navigation/Nav.h"
#include "platform/core/Engine.h"
#include "platform/graphics/Renderer.h"
#include "platform/os/Device.h"
#include "platform/os/Preferences.h"
#include "platform/ui/RectTransform.h"
#include "render/GlRenderer.h"
#include "render/GlWindow.h"
#include "render/Screenshot.h"
#include "service_client/KavFacebookController.h"
#include "service_client/KavGmIDFAController.h"
#include "support/SkipUnlessStrict.h"

namespace {

constexpr int W = 360, H = 640;

struct Rgb {
    int r, g, b;
};

Rgb Pixel(const Render::Picture& p, glm::vec2 screen) {
    const auto c = p.At(static_cast<int>(std::lround(screen.x)), static_cast<int>(std::lround(screen.y)));
    return {c[0], c[1], c[2]};
}

bool Near(Rgb a, Rgb b, int tolerance = 12) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(ConsentOverlayPictureTest, TheOverlayDrawsItsCardButtonsAndGreenHeaderAboveTheGame) {
    std::string error;
    auto window = Render::GlWindow::OpenOffscreen(W, H, error);
    if (!window) ROOFSHOT_SKIP_UNLESS_STRICT() << "no GL context can be created here: " << error;

    Platform::Preferences::SetString("settings", R"({"idfaAuthorizationWithCustomUi":true})");
    Roofshot::App::BootOptions boot;
    boot.width = W;
    boot.height = H;
    auto renderer = std::make_shared<Render::GlRenderer>();
    boot.renderer = renderer;
    boot.engineCreated = [] {
        Platform::Device::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
        KavroFacebook::KavFacebookController::Initialize();
        Game::Scripts::Controllers::CommonUiController::Initialize();
    };
    auto booted = Roofshot::App::Boot(std::move(boot));
    ASSERT_TRUE(booted.error.empty()) << booted.error;
    for (int i = 0; i < 45; ++i) booted.engine->Step(1 / 60.f);
    auto* overlay = booted.engine->GetScene().FindObjectOfType<Game::Scripts::Views::Overlays::IDFAAuthorizationOverlay>(true);
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->GetGameObject().ActiveInHierarchy());
    const Render::Picture picture = Render::ReadFramebuffer(W, H);
    if (const char* dir = std::getenv("ROOFSHOT_TEST_PICTURES")) Render::WritePng(std::string(dir) + "/ConsentOverlay.png", picture, error);

    // Screen points count from the bottom, the picture's rows from the top.
    auto fromTop = [](glm::vec2 p) { return glm::vec2(p.x, H - p.y); };
    auto center = [&](const Platform::Ref<Platform::UI::Button>& b) {
        return fromTop(b.Get()->GetComponent<Platform::UI::RectTransform>()->ScreenCenter());
    };
    const glm::vec2 allow = center(overlay->_allowButton);
    const glm::vec2 later = center(overlay->_laterButton);
    EXPECT_LT(allow.y, later.y) << "Allow above Later";
    // Left of the label: the button's own colours.
    EXPECT_TRUE(Near(Pixel(picture, allow + glm::vec2(-W * 0.25f, 0)), {0x02, 0xCE, 0x55}));
    EXPECT_TRUE(Near(Pixel(picture, later + glm::vec2(-W * 0.25f, 0)), {0xE6, 0xE8, 0xEE}));
    // The card is white between the description and the buttons.
    EXPECT_TRUE(Near(Pixel(picture, {W * 0.1f, (allow.y + later.y) * 0.5f - 60}), {255, 255, 255}, 4));
    // The header's rich text: some pixels in the top part of the card carry the green of "Allow now".
    const glm::vec2 header = fromTop(overlay->_headerText.Get()->GetComponent<Platform::UI::RectTransform>()->ScreenCenter());
    int green = 0;
    for (int y = static_cast<int>(header.y) - 60; y < static_cast<int>(header.y) + 60; ++y)
        for (int x = 20; x < W - 20; ++x)
            if (Near(Pixel(picture, {static_cast<float>(x), static_cast<float>(y)}), {0x02, 0xCE, 0x55}, 40)) ++green;
    EXPECT_GT(green, 50);
    renderer.reset();
    booted.engine.reset();
}

} // namespace
