// The frame's draw lists as CPU data, and the null renderer that counts them. No GL here.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/NullRenderer.h"
#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/Rendering.h"
#include "platform/graphics/Vignette.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

using namespace Platform;
using namespace Platform::UI;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

::testing::AssertionResult SameMatrix(const glm::mat4& a, const glm::mat4& b) {
    // glm matrices are indexed column first, so a failure "at [3][0]" means the x translation. The
    // absolute tolerance suits the small values used here.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(a[c][r] - b[c][r]) > 1e-5f)
                return ::testing::AssertionFailure() << "differs at [" << c << "][" << r << "]: " << a[c][r] << " vs " << b[c][r];
    return ::testing::AssertionSuccess();
}

// Googletest builds a new fixture object for each test, so the engine and its scene start fresh
// every time. The helpers add objects to that scene and return the component, which a test then
// adjusts before stepping or building a list.
class DrawListTest : public ::testing::Test {
protected:
    // The same size as the 300x500 passed to Build below. Both give an aspect of 0.6, which is why
    // the camera's own projection can be compared with the list's.
    void SetUp() override { Screen::SetResolution(300, 500); }

    Scene& GetScene() { return engine.GetScene(); }

    Camera* MakeCamera() {
        GameObject* go = GetScene().CreateGameObject("Main Camera");
        go->SetTag("MainCamera");
        go->GetTransform().SetPosition({0, 0, -10});
        return go->AddComponent<Camera>();
    }
    // With withFilter false the object has a renderer and a material but no shape, one of the
    // cases the list has to leave out.
    MeshRenderer* MakeMesh(glm::vec3 at, const Material& material, bool withFilter = true) {
        GameObject* go = GetScene().CreateGameObject("mesh");
        go->GetTransform().SetPosition(at);
        if (withFilter) go->AddComponent<MeshFilter>()->primitive = PrimitiveType::Box;
        auto* r = go->AddComponent<MeshRenderer>();
        r->material = material;
        return r;
    }
    // Automatic play is turned off before the first engine step, so the particles in the scene are
    // the ones emitted here and tests can expect exactly `count` of them.
    ParticleSystem* MakeParticles(int count) {
        GameObject* go = GetScene().CreateGameObject("fx");
        go->GetTransform().SetPosition({0, 1, 5});
        auto* ps = go->AddComponent<ParticleSystem>();
        ps->main.playOnAwake = false;
        ps->Emit(count);
        return ps;
    }
    // Puts the graphic under the canvas with a rect of its own that has an area, so a graphic that
    // goes uncounted is skipped for its colour, fill or text and not for its size.
    template <class G>
    G* MakeGraphic(Canvas& canvas, Color color) {
        GameObject* go = GetScene().CreateGameObject("ui", &canvas.GetTransform());
        go->AddComponent<RectTransform>()->sizeDelta = {200, 100};
        auto* g = go->AddComponent<G>();
        g->color = color;
        return g;
    }

    Engine engine;
};

TEST_F(DrawListTest, TheSceneListHoldsWhatTheMainCameraSees) {
    RenderSettings::SetSkybox(Material::SkyGradient({1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
    RenderSettings::SetAmbientLight({0.1f, 0.2f, 0.3f, 1});
    Camera* camera = MakeCamera();
    camera->backgroundColor = {0.5f, 0.4f, 0.3f, 1};
    GameObject* sunObject = GetScene().CreateGameObject("Sun");
    sunObject->GetTransform().SetEulerAngles({90, 0, 0}); // straight down
    Light* sun = sunObject->AddComponent<Light>();
    sun->color = {1, 0.5f, 0.25f, 1};
    // The list is expected to carry colour times intensity: 1, 0.5 and 0.25 at intensity 0.5
    // become 0.5, 0.25 and 0.125, while alpha stays 1.
    sun->intensity = 0.5f;
    auto* vignette = camera->GetGameObject().AddComponent<Vignette>();
    vignette->active = true;
    vignette->intensity = 0.4f;

    MeshRenderer* drawn = MakeMesh({1, 2, 3}, Material::Unlit({1, 0, 0}));
    // This mesh and the next three each miss the list for a different reason: disabled renderer,
    // inactive object, sky material, no filter. One item out of five is what the size check below
    // relies on.
    MakeMesh({0, 0, 0}, Material::Lit({0, 1, 0}))->SetEnabled(false);
    MakeMesh({0, 0, 0}, Material::Lit({0, 1, 0}))->GetGameObject().SetActive(false);
    MakeMesh({0, 0, 0}, RenderSettings::Skybox());                     // a sky is not a mesh to draw
    MakeMesh({0, 0, 0}, Material::Lit({0, 1, 0}), /*withFilter=*/false); // nothing to draw
    ParticleSystem* particles = MakeParticles(4);
    engine.Step(kFrame);

    SceneDrawList list;
    list.Build(300, 500);
    EXPECT_TRUE(list.View().camera);
    EXPECT_TRUE(SameMatrix(list.View().view, camera->ViewMatrix()));
    EXPECT_TRUE(SameMatrix(list.View().projection, camera->ProjectionMatrix())) << "the screen has the target's aspect";
    EXPECT_EQ(list.View().background, camera->backgroundColor);
    // Addresses are compared, not values: the list points at the settings' own material, and
    // likewise at the renderer's material further down. Such pointers hold only while their owners
    // live.
    EXPECT_EQ(list.Sky(), &RenderSettings::Skybox());
    EXPECT_NEAR(glm::distance(list.Lighting().direction, glm::vec3(0, -1, 0)), 0.0f, 1e-5f);
    EXPECT_EQ(list.Lighting().color, Color(0.5f, 0.25f, 0.125f, 1));
    EXPECT_EQ(list.Lighting().ambient, RenderSettings::AmbientLight());

    ASSERT_EQ(list.Meshes().size(), 1u);
    const MeshDrawItem& mesh = list.Meshes()[0];
    EXPECT_EQ(mesh.mesh, drawn->Filter()->sharedMesh());
    EXPECT_EQ(mesh.material, &drawn->material);
    EXPECT_TRUE(SameMatrix(mesh.model, glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3))));

    ASSERT_EQ(list.Particles().size(), 4u);
    // Particle positions are kept in the system's simulation space, and the list has to give them
    // in world space. The w of 1 below lets the object's offset of (0, 1, 5) take part. Comparing
    // by index also requires the system's order to be kept.
    const glm::mat4 toWorld = particles->SimulationToWorld();
    for (size_t i = 0; i < 4; ++i) {
        const Particle& p = particles->Particles()[i];
        EXPECT_NEAR(glm::distance(list.Particles()[i].position, glm::vec3(toWorld * glm::vec4(p.position, 1))), 0.0f, 1e-5f);
        EXPECT_EQ(list.Particles()[i].size, p.size);
        EXPECT_EQ(list.Particles()[i].color, p.color);
    }
    EXPECT_FLOAT_EQ(list.Vignette().intensity, 0.4f);
    EXPECT_FLOAT_EQ(list.Vignette().smoothness, vignette->smoothness);

    // Switched off, gone or invisible, they leave the list.
    vignette->active = false;
    // Each particle carries its own colour, so the clear colour is tested on two new ones. The
    // four visible ones are removed first, or they would keep the list from being empty.
    particles->main.startColor = Color::Clear();
    particles->Clear();
    particles->Emit(2);
    drawn->SetEnabled(false);
    RenderSettings::SetSkybox(Material::Lit(Color::White()));
    // The same list object is built again without an engine step. Build therefore has to drop what
    // the first call collected and read the components as they are now.
    list.Build(300, 500);
    EXPECT_TRUE(list.Meshes().empty());
    EXPECT_TRUE(list.Particles().empty()) << "clear particles are not drawn";
    EXPECT_EQ(list.Vignette().intensity, 0.0f);
    EXPECT_EQ(list.Sky(), nullptr) << "a skybox that is no sky gradient is not drawn";
}

TEST_F(DrawListTest, WithoutACameraOnlyTheSkyIsDrawnFromTheOrigin) {
    // This mesh would be right ahead of an eye at the origin looking along +Z, so its absence from
    // the list comes from the missing camera and not from its place.
    MakeMesh({0, 0, 5}, Material::Lit({0, 1, 0}));
    MakeParticles(3);
    engine.Step(kFrame);
    SceneDrawList list;
    list.Build(300, 500);
    EXPECT_FALSE(list.View().camera);
    EXPECT_EQ(list.Sky(), &RenderSettings::Skybox());
    EXPECT_TRUE(list.Meshes().empty());
    EXPECT_TRUE(list.Particles().empty());
    EXPECT_EQ(list.View().background, Color::Black());
    // Looking along +Z: a point ahead lands in the middle of the picture, in front of the eye.
    const glm::vec4 clip = list.View().projection * list.View().view * glm::vec4(0, 0, 5, 1);
    // Dividing by w gives the position in the picture, where 0 is the middle. A point behind the
    // eye could also divide to 0, hence the separate check that w is positive.
    EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-5f);
    EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-5f);
    EXPECT_GT(clip.w, 0.0f);
}

TEST_F(DrawListTest, TheNullRendererCountsWhatTheListsAskFor) {
    MakeCamera()->GetGameObject().AddComponent<Vignette>()->active = true;
    Camera::Main()->GetComponent<Vignette>()->intensity = 0.3f;
    MakeMesh({0, 0, 0}, Material::Lit({1, 0, 0}));
    MakeMesh({2, 0, 0}, Material::Lit({1, 0, 0}))->SetEnabled(false);
    MakeParticles(3);
    auto* canvas = GetScene().CreateGameObject("HUD")->AddComponent<Canvas>();
    MakeGraphic<Image>(*canvas, {1, 1, 1, 1});
    // Five graphics go on the canvas: a visible image, a clear one, one with fill 0, the text "Hi"
    // and an empty text. One rect and one text are left to count.
    MakeGraphic<Image>(*canvas, Color::Clear()); // nothing to see
    Image* empty = MakeGraphic<Image>(*canvas, {1, 1, 1, 1});
    empty->type = ImageType::Filled;
    empty->SetFillAmount(0);
    MakeGraphic<Text>(*canvas, Color::Black())->text = "Hi";
    MakeGraphic<Text>(*canvas, Color::Black()); // no characters

    auto null = std::make_shared<NullRenderer>();
    // The renderer is attached before the step because the step is what renders the frame. The
    // test keeps its own shared pointer to read the counts afterwards.
    RenderSystem::Attach(null);
    engine.Step(kFrame);
    const RenderStats& stats = null->Stats();
    EXPECT_EQ(stats.frame, 1);
    EXPECT_EQ(stats.meshes, 1);
    EXPECT_EQ(stats.particles, 3);
    EXPECT_TRUE(stats.sky);
    EXPECT_TRUE(stats.vignette);
    EXPECT_EQ(stats.uiRects, 1);
    EXPECT_EQ(stats.uiTexts, 1);
    // "Hi" counts as a text yet gives no glyphs, and no draw call is made, as nothing reaches a
    // GPU.
    EXPECT_EQ(stats.glyphs, 0);
    EXPECT_EQ(stats.drawCalls, 0);
    EXPECT_EQ(null->Lists().ui.Items().size(), 5u) << "the list holds every graphic; the renderer skips the invisible";

    // A frame later the counts follow the scene.
    Camera::Main()->SetEnabled(false);
    engine.Step(kFrame);
    EXPECT_EQ(null->Stats().frame, 2);
    // The mesh and the particles are still enabled; they drop out because no camera sees them.
    EXPECT_EQ(null->Stats().meshes, 0);
    EXPECT_EQ(null->Stats().particles, 0);
    EXPECT_FALSE(null->Stats().vignette);
    EXPECT_EQ(null->Stats().uiRects, 1) << "the UI does not need a camera";
}

} // namespace
