// The scene side of rendering as CPU data: meshes, mesh filters and renderers, materials, render
// settings, scene files, the renderer seam and the back button. No GL here.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/NullRenderer.h"
#include "platform/content/Resources.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Screen.h"
#include "platform/graphics/Rendering.h"
#include "platform/input/BackButton.h"
#include "support/EngineTest.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

// Checks the data behind rendering by comparing values in memory, without drawing a picture.
// Meshes and materials are built directly, while the fixture's tests write JSON into a private
// folder, load it through Resources and look the objects up in the engine's scene. A mesh filter
// turns its fields into a mesh, and enabled renderers show up in a static list that the tests read
// back. Render settings, the screen size and the back button are also reached through static
// calls, so a test sets up an engine before it relies on them. Time moves when a test calls Step,
// here by a sixtieth of a second.
constexpr float kFrame = 1.0f / 60.0f;

TEST(MeshTest, PrimitivesFaceOutwardsFillTheirSizeAndHaveUnitNormals) {
    struct Case {
        PrimitiveType type;
        glm::vec3 size;
        glm::vec3 extent; // expected bounds size
    };
    // Size does not mean the same for all shapes. A cylinder or capsule is twice its y size in
    // height, so a cylinder of size 1, 1, 1 must measure 1, 2, 1. A cone is exactly its y size,
    // and a plane ignores y altogether: 4, 7, 2 measures 4, 0, 2.
    const Case cases[] = {
        {PrimitiveType::Box, {2, 3, 4}, {2, 3, 4}},     {PrimitiveType::Sphere, {1, 1, 1}, {1, 1, 1}},
        {PrimitiveType::Cylinder, {1, 1, 1}, {1, 2, 1}}, {PrimitiveType::Capsule, {2, 1, 2}, {2, 2, 2}},
        {PrimitiveType::Cone, {1, 2, 1}, {1, 2, 1}},     {PrimitiveType::Plane, {4, 7, 2}, {4, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const MeshPtr mesh = Mesh::Primitive(c.type, c.size, 16);
        ASSERT_TRUE(mesh);
        ASSERT_GT(mesh->TriangleCount(), 0u);
        ASSERT_EQ(mesh->Normals().size(), mesh->Vertices().size());
        const glm::vec3 size = mesh->Bounds().Size();
        // The tolerance is two percent of the expected extent, since a round shape made of 16
        // segments only approximates its circle. The small constant keeps some slack for the
        // plane, whose expected height of 0 would otherwise allow none.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(size[k], c.extent[k], 0.02f * c.extent[k] + 1e-5f);
        EXPECT_NEAR(glm::length(mesh->Bounds().Center()), 0.0f, 1e-4f);
        for (const glm::vec3& n : mesh->Normals()) EXPECT_NEAR(glm::length(n), 1.0f, 1e-4f);
        // Convex and centred: every triangle's winding normal points away from the centre.
        const auto& v = mesh->Vertices();
        const auto& i = mesh->Indices();
        int inward = 0;
        for (size_t t = 0; t < i.size(); t += 3) {
            const glm::vec3 cross = glm::cross(v[i[t + 1]] - v[i[t]], v[i[t + 2]] - v[i[t]]);
            const glm::vec3 centroid = (v[i[t]] + v[i[t + 1]] + v[i[t + 2]]) / 3.0f;
            // The plane lies at y = 0, so its centroids are at right angles to its normals and the
            // dot product would be 0, which counts as inward. Straight up is used for it instead.
            const glm::vec3 away = c.type == PrimitiveType::Plane ? glm::vec3(0, 1, 0) : centroid;
            // Zero counts as a failure too, so a degenerate triangle with no area is caught along
            // with a reversed one.
            if (glm::dot(cross, away) <= 0) ++inward;
        }
        EXPECT_EQ(inward, 0);
    }
}

// Equality here compares the mesh handles, not their contents, so an equal request must give back
// the very same mesh. A change in one size component is enough to get another.
TEST(MeshTest, EqualPrimitivesAreSharedAndCustomHasNone) {
    const MeshPtr a = Mesh::Primitive(PrimitiveType::Box, {1, 2, 1});
    EXPECT_EQ(a, Mesh::Primitive(PrimitiveType::Box, {1, 2, 1}));
    EXPECT_NE(a, Mesh::Primitive(PrimitiveType::Box, {1, 2, 2}));
    EXPECT_NE(a->Id(), Mesh::Primitive(PrimitiveType::Sphere)->Id());
    EXPECT_EQ(Mesh::Primitive(PrimitiveType::Custom), nullptr);
    // Out-of-range segment counts are clamped, not refused.
    EXPECT_GT(Mesh::Primitive(PrimitiveType::Sphere, glm::vec3(1), 0)->TriangleCount(), 0u);
}

TEST(MeshTest, DataIsCheckedAndMissingNormalsAreComputed) {
    // A unit square in the ground plane. Winding 0, 2, 1 gives the edges (1, 0, 1) and (1, 0, 0),
    // whose cross product is (0, 1, 0), so this order faces up.
    const std::vector<glm::vec3> quad = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    struct Case {
        const char* name;
        std::vector<glm::vec3> vertices;
        std::vector<glm::vec3> normals;
        std::vector<uint32_t> indices;
        const char* error; // empty: accepted
    };
    const float nan = std::nanf("");
    // Each rejected row breaks one rule and names a fragment of the message it must produce. The
    // last row shows that no data at all is still a valid mesh and not a null one.
    const Case cases[] = {
        {"ok", quad, {}, {0, 2, 1, 0, 3, 2}, ""},
        {"not triangles", quad, {}, {0, 1}, "not a multiple of 3"},
        {"index out of range", quad, {}, {0, 1, 9}, "names no vertex"},
        {"normals count", quad, {{0, 1, 0}}, {0, 1, 2}, "1 normals for 4 vertices"},
        {"not finite", {{0, 0, 0}, {nan, 0, 0}, {0, 0, 1}}, {}, {0, 1, 2}, "not a finite point"},
        {"empty", {}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const MeshPtr mesh = Mesh::FromData(c.vertices, c.normals, c.indices, &error);
        // Tests the first character: an empty expected message ends at once, which selects the
        // branch for accepted data.
        if (*c.error) {
            EXPECT_EQ(mesh, nullptr);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            ASSERT_TRUE(mesh) << error;
        }
    }
    // No normals are passed, so those read back are computed from the winding. Both triangles face
    // up, hence every vertex must get (0, 1, 0).
    const MeshPtr up = Mesh::FromData(quad, {}, {0, 2, 1, 0, 3, 2});
    for (const glm::vec3& n : up->Normals()) EXPECT_NEAR(glm::distance(n, glm::vec3(0, 1, 0)), 0.0f, 1e-5f);
}

TEST(MaterialTest, SkyColourBlendsFromHorizonToTopAndBottom) {
    // The colours are given in the order top, horizon, bottom. Each is a pure channel, so the
    // blend weights can be read straight from r, g and b.
    const Material sky = Material::SkyGradient({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0f);
    EXPECT_EQ(sky.SkyColor({0, 1, 0}), Color(1, 0, 0));
    // The direction is three units long, yet the result is exactly the bottom colour, so callers
    // need not pass unit vectors.
    EXPECT_EQ(sky.SkyColor({0, -3, 0}), Color(0, 0, 1));
    EXPECT_EQ(sky.SkyColor({1, 0, 0}), Color(0, 1, 0));
    EXPECT_EQ(sky.SkyColor({0, 0, 0}), Color(0, 1, 0)) << "no direction counts as the horizon";
    // This direction has length 1, as 0.25 + 0.75 = 1, and a height of 0.5. With exponent 1 that
    // mixes top and horizon in equal parts.
    const Color halfway = sky.SkyColor({0, 0.5f, std::sqrt(0.75f)});
    EXPECT_NEAR(halfway.r, 0.5f, 1e-5f);
    EXPECT_NEAR(halfway.g, 0.5f, 1e-5f);
    Material sharp = sky;
    sharp.exponent = 4;
    EXPECT_LT(sharp.SkyColor({0, 0.5f, std::sqrt(0.75f)}).r, 0.1f) << "a higher exponent keeps the horizon colour longer";
}

class SceneDataTest : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        // The render component types are registered before a test loads files that refer to them
        // by name.
        RegisterRenderComponents();
        // The process id and test name keep runs in parallel out of each other's folder. The
        // folder is cleared first in case an earlier process with the same id left files behind.
        dir = fs::temp_directory_path() / ("roofshot-render-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        Resources::SetRoot(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before anything loads it. The extension is added here because Resources is
    // given bare names.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir / (name + ".json")) << text; }

    fs::path dir;
};

TEST_F(SceneDataTest, RenderersLightsAndMeshesLoadFromAFile) {
    Write("Scene", R"({"objects": [
      {"id": 1, "name": "Pole", "components": [
        {"type": "MeshFilter", "fields": {"primitive": "Cylinder", "size": [1, 2, 1], "segments": 8}},
        {"type": "MeshRenderer", "fields": {"material": {"shader": "Unlit", "color": "#FF0000"}}}]},
      {"id": 2, "name": "Ramp", "components": [
        {"type": "MeshFilter", "fields": {"primitive": "Custom", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0, 2, 1]}},
        {"type": "MeshRenderer"}]},
      {"id": 3, "name": "Sun", "components": [{"type": "Light", "fields": {"intensity": 0.5, "color": "#FFEEDD"}}]}
    ]})");
    auto loaded = Resources::LoadSceneFile("Scene");
    ASSERT_TRUE(loaded) << loaded.Error().ToString();
    engine.Step(kFrame);

    auto* pole = engine.GetScene().Find("Pole")->GetComponent<MeshRenderer>();
    EXPECT_EQ(pole->material.shader, MaterialShader::Unlit);
    EXPECT_EQ(pole->material.color, Color(1, 0, 0));
    EXPECT_TRUE(pole->material.flatShading) << "defaults fill what the file leaves out";
    ASSERT_TRUE(pole->Filter()->sharedMesh());
    // The file's primitive, size and segment count must lead to the same shared mesh that code
    // gets by asking for it directly.
    EXPECT_EQ(pole->Filter()->sharedMesh(), Mesh::Primitive(PrimitiveType::Cylinder, {1, 2, 1}, 8));
    // The y size of 2 becomes a height of 4 under the cylinder's doubling rule.
    EXPECT_NEAR(pole->Filter()->sharedMesh()->Bounds().Size().y, 4.0f, 1e-4f);

    const MeshPtr& ramp = engine.GetScene().Find("Ramp")->GetComponent<MeshFilter>()->sharedMesh();
    ASSERT_TRUE(ramp);
    EXPECT_EQ(ramp->TriangleCount(), 1u);
    EXPECT_EQ(engine.GetScene().Find("Ramp")->GetComponent<MeshRenderer>()->material, Material());

    ASSERT_EQ(Light::Sun(), engine.GetScene().Find("Sun")->GetComponent<Light>());
    EXPECT_FLOAT_EQ(Light::Sun()->intensity, 0.5f);
    // The pole and the ramp have renderers, while the sun carries only a light.
    EXPECT_EQ(MeshRenderer::EnabledRenderers().size(), 2u);
}

TEST_F(SceneDataTest, BrokenMeshDataIsLoggedAndNotDrawnAndBadFieldsFailTheLoad) {
    // Index 5 names no vertex in a list of two. The JSON itself is well formed, so the load
    // succeeds and the problem surfaces when the mesh is first asked for.
    Write("Broken", R"({"objects": [{"id": 1, "name": "Shard", "components": [
        {"type": "MeshFilter", "fields": {"primitive": "Custom", "vertices": [[0,0,0],[1,0,0]], "triangles": [0, 1, 5]}}]}]})");
    auto loaded = Resources::LoadSceneFile("Broken");
    ASSERT_TRUE(loaded);
    // Capturing starts after the load, so the one error counted below comes from the two
    // sharedMesh calls.
    EngineLog::Capture log;
    auto* filter = engine.GetScene().Find("Shard")->GetComponent<MeshFilter>();
    EXPECT_EQ(filter->sharedMesh(), nullptr);
    EXPECT_EQ(filter->sharedMesh(), nullptr);
    EXPECT_EQ(log.On(LogChannel::Error).size(), 1u) << "logged once, not every frame";
    EXPECT_TRUE(log.Contains("\"Shard\""));

    Write("BadPrimitive", R"({"objects": [{"id": 1, "name": "Thing", "components": [
        {"type": "MeshFilter", "fields": {"primitive": "Teapot"}}]}]})");
    auto bad = Resources::Validate("BadPrimitive");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.Error().field, "primitive");
    // Cylinder does not occur in the file, so finding it shows that the message lists the accepted
    // names.
    EXPECT_NE(bad.Error().message.find("Cylinder"), std::string::npos) << bad.Error().message;
}

TEST_F(SceneDataTest, AMeshGivenInCodeIsSavedAsDataAndFieldChangesRebuild) {
    GameObject* go = engine.GetScene().CreateGameObject("Hat");
    auto* filter = go->AddComponent<MeshFilter>();
    EXPECT_EQ(filter->sharedMesh(), Mesh::Primitive(PrimitiveType::Box)) << "a new filter holds the unit box";
    // The field is written directly, with no call to announce it. The next sharedMesh call must
    // notice the difference and give the mesh for the new size.
    filter->size = {2, 2, 2};
    EXPECT_EQ(filter->sharedMesh(), Mesh::Primitive(PrimitiveType::Box, {2, 2, 2}));

    const MeshPtr cone = Mesh::Primitive(PrimitiveType::Cone, glm::vec3(1), 6);
    filter->SetSharedMesh(cone);
    EXPECT_EQ(filter->sharedMesh(), cone);
    auto text = Resources::Serialize({go}, "Hat.json");
    ASSERT_TRUE(text) << text.Error().ToString();
    // A mesh set from code is written out as raw vertices and triangles, even if it began as a
    // primitive, so the saved type is Custom and not Cone.
    EXPECT_NE(text.Value().find("\"Custom\""), std::string::npos);

    std::ofstream(dir / "Hat.json") << text.Value();
    auto copy = Resources::LoadSceneFile("Hat");
    ASSERT_TRUE(copy) << copy.Error().ToString();
    // The first Hat is still in the scene, so the copy is taken from the load result instead of
    // being looked up by a name that two objects share.
    const MeshPtr& again = copy.Value()[0]->GetComponent<MeshFilter>()->sharedMesh();
    ASSERT_TRUE(again);
    // The comparison is exact, so coordinates must survive the trip through text without losing
    // any precision.
    EXPECT_EQ(again->Vertices(), cone->Vertices());
    EXPECT_EQ(again->Indices(), cone->Indices());
}

TEST_F(SceneDataTest, EnabledRenderersFollowEnableActiveAndDestroy) {
    std::vector<MeshRenderer*> made;
    for (int i = 0; i < 4; ++i) {
        GameObject* go = engine.GetScene().CreateGameObject("r" + std::to_string(i));
        go->AddComponent<MeshFilter>();
        made.push_back(go->AddComponent<MeshRenderer>());
    }
    auto contains = [](MeshRenderer* r) {
        for (MeshRenderer* e : MeshRenderer::EnabledRenderers())
            if (e == r) return true;
        return false;
    };
    EXPECT_EQ(MeshRenderer::EnabledRenderers().size(), 4u);
    made[0]->SetEnabled(false);
    made[2]->GetGameObject().SetActive(false);
    Destroy(&made[3]->GetGameObject());
    // A frame passes before the list is read, so the test does not depend on Destroy taking effect
    // at once.
    engine.Step(kFrame);
    ASSERT_EQ(MeshRenderer::EnabledRenderers().size(), 1u);
    EXPECT_TRUE(contains(made[1]));
    made[0]->SetEnabled(true);
    made[2]->GetGameObject().SetActive(true);
    // No frame runs after switching these back on, so both must rejoin the list immediately.
    // Membership is tested one by one because their order is not part of the check.
    EXPECT_TRUE(contains(made[0]) && contains(made[1]) && contains(made[2]));
}

TEST(RenderSettingsTest, TheLevelsSkyLastsUntilTheEngineGoes) {
    {
        // The inner scope destroys the engine before the last two checks, which is what must put
        // the static settings back to their defaults.
        Engine engine;
        EXPECT_EQ(RenderSettings::Skybox(), RenderSettings::DefaultSkybox());
        RenderSettings::SetSkybox(Material::SkyGradient({1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
        RenderSettings::SetAmbientLight(Color::Black());
    }
    EXPECT_EQ(RenderSettings::Skybox(), RenderSettings::DefaultSkybox());
    EXPECT_EQ(RenderSettings::AmbientLight(), RenderSettings::DefaultAmbientLight());
}

TEST(RenderSystemTest, DrawsInTheRenderPhaseAtTheScreenSizeUnlessSwitchedOff) {
    Engine engine;
    Screen::SetResolution(300, 500);
    auto null = std::make_shared<NullRenderer>();
    RenderSystem& system = RenderSystem::Attach(null);
    EXPECT_EQ(FindSystem<RenderSystem>(), &system);
    engine.Step(kFrame);
    engine.Step(kFrame);
    EXPECT_EQ(null->FramesRendered(), 2);
    EXPECT_EQ(null->LastWidth(), 300);
    EXPECT_EQ(null->LastHeight(), 500);
    EXPECT_EQ(null->Stats().frame, 2);
    system.SetEnabled(false);
    engine.Step(kFrame);
    EXPECT_EQ(null->FramesRendered(), 2);
    // The engine has run three frames by now, but the last one drawn is still number 2.
    EXPECT_EQ(system.LastRenderedFrame(), 2);
    // Attaching again replaces the renderer, keeping one system.
    auto other = std::make_shared<NullRenderer>();
    EXPECT_EQ(&RenderSystem::Attach(other), &system);
    // The system was switched off above, so it must be switched on for the new renderer to receive
    // a frame. The old one stays at 2.
    system.SetEnabled(true);
    engine.Step(kFrame);
    EXPECT_EQ(other->FramesRendered(), 1);
    EXPECT_EQ(null->FramesRendered(), 2);
}

TEST(BackButtonTest, APressIsRaisedOnceAtTheNextFrameStart) {
    Engine engine;
    int raised = 0;
    bool seenInFrame = false;
    BackButton::Pressed.Subscribe([&] {
        ++raised;
        // Read inside the handler, this shows that the flag is already set when the event goes
        // out, so listeners and polling code agree within a frame.
        seenInFrame = BackButton::WasPressed();
    });
    engine.Step(kFrame);
    EXPECT_EQ(raised, 0);
    BackButton::Press();
    EXPECT_EQ(raised, 0) << "not raised inside Press";
    engine.Step(kFrame);
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(seenInFrame);
    EXPECT_TRUE(BackButton::WasPressed());
    engine.Step(kFrame);
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(BackButton::WasPressed());
    // Presses are counted and not merged into one flag, so these two take the total from 1 to 3 in
    // a single frame.
    BackButton::Press();
    BackButton::Press();
    engine.Step(kFrame);
    EXPECT_EQ(raised, 3) << "two presses between frames are two presses";
}

} // namespace
