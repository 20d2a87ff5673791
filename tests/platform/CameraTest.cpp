/*
 * Checks how the scene's camera maps between world, viewport and screen, and how CameraBrain
 * drives it from virtual cameras by cuts, blends, following, aiming and noise. The fixture
 * supplies one tagged camera; a test places shots beside it, steps the engine and reads the
 * outcome from the real camera, not from the shot. A change to a shot or to the brain's blend
 * settings therefore shows only after the next step, and blend settings have to be in place before
 * the shot they apply to is activated. The noise test builds its own engines so that whole runs
 * can be compared, and the last test loads a complete rig from JSON.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/CameraBrain.h"
#include "platform/graphics/ParticleSystem.h"
#include "platform/graphics/Rendering.h"
#include "platform/graphics/Vignette.h"
#include "platform/graphics/VirtualCamera.h"
#include "platform/motion/MotionComponents.h"
#include "platform/motion/PathCreator.h"
#include "support/EngineTest.h"

using namespace Platform;

namespace {

// Sixty steps make one second, which the loop counts in RunShake rely on.
constexpr float kDt = 1.0f / 60.0f;

// The tolerance holds for each axis by itself, not for the distance between the points.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tol = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

// The dot product of two unit quaternions is the cosine of half the angle, hence the doubling: a
// 90 degree turn against none gives 0.707, then 45, then 90. A quaternion and its negative are the
// same rotation, so the sign is dropped, and the min keeps a rounding excess above 1 from making
// acos return NaN.
float AngleBetween(const glm::quat& a, const glm::quat& b) {
    return glm::degrees(2.0f * std::acos(std::min(1.0f, std::abs(glm::dot(a, b)))));
}

class CameraTest : public TestSupport::EngineTest {
protected:
    // Gives each test the camera that the brain drives, tagged so that Camera::Main prefers it.
    CameraTest() {
        GameObject* go = scene.CreateGameObject("Main Camera");
        go->SetTag("MainCamera");
        camera = go->AddComponent<Camera>();
    }

    // A virtual camera standing still at `position`, looking along +Z.
    VirtualCamera* MakeShot(const char* name, glm::vec3 position, bool active = true, int priority = 10) {
        GameObject* go = scene.CreateGameObject(name);
        // Set up while switched off, so position and priority are in place when the shot becomes
        // active. Pass active = false to set further fields first and switch the shot on in the
        // test; the moment of activation also decides which of two equal priorities wins.
        go->SetActive(false);
        go->GetTransform().SetPosition(position);
        auto* shot = go->AddComponent<VirtualCamera>();
        shot->priority = priority;
        go->SetActive(active);
        return shot;
    }

    glm::vec3 CameraPosition() const { return camera->GetTransform().Position(); }

    // Members are initialised before the constructor body, which already uses this reference to
    // create the camera.
    Scene& scene = engine.GetScene();
    Camera* camera = nullptr;
};

} // namespace

TEST_F(CameraTest, WorldScreenAndViewportConversionsRoundTrip) {
    Transform& t = camera->GetTransform();
    t.SetPosition({3, 4, -10});
    t.SetEulerAngles({15, 30, 5});
    camera->fieldOfView = 50;

    // Straight ahead lands in the middle of the screen at its distance.
    const glm::vec3 ahead = t.Position() + t.Forward() * 12.0f;
    ExpectNear(camera->WorldToViewportPoint(ahead), {0.5f, 0.5f, 12.0f});
    // The middle of a 720 by 1280 screen; z stays the distance in world units.
    ExpectNear(camera->WorldToScreenPoint(ahead), {360, 640, 12}, 1e-2f);

    // Two opposite corners and two points between, each at its own depth, since z is the distance
    // that ScreenToWorldPoint places the point at.
    const glm::vec3 screens[] = {{0, 0, 1}, {720, 1280, 5}, {100, 900, 30}, {700, 20, 0.5f}};
    for (const glm::vec3& s : screens) {
        SCOPED_TRACE(testing::Message() << s.x << "," << s.y);
        const glm::vec3 world = camera->ScreenToWorldPoint(s);
        // A wider tolerance than for world positions, because x and y are pixels here.
        ExpectNear(camera->WorldToScreenPoint(world), s, 2e-2f);
        // The ray through a screen point passes through that point's world position.
        const Ray ray = camera->ScreenPointToRay(s);
        EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-5f);
        // How far along the ray the world point lies. If the point is on the ray, GetPoint at that
        // distance gives it back.
        const float along = glm::dot(world - ray.origin, ray.direction);
        ExpectNear(ray.GetPoint(along), world, 1e-3f);
    }
    // The top edge of the screen sits half the field of view above the forward axis.
    const Ray top = camera->ViewportPointToRay({0.5f, 1.0f, 0});
    EXPECT_NEAR(glm::degrees(std::acos(glm::dot(top.direction, t.Forward()))), 25.0f, 1e-2f);
    EXPECT_GT(glm::dot(top.direction, t.Up()), 0.0f); // y grows upwards
}

TEST_F(CameraTest, ConversionsFollowTheScreenSizeAndAgreeWithTheRenderMatrices) {
    ASSERT_TRUE(Screen::SetResolution(1000, 500));
    Transform& t = camera->GetTransform();
    t.SetPosition({0, 2, -5});
    t.SetEulerAngles({10, -20, 0});
    const glm::vec3 world{1.5f, 0.5f, 7.0f};
    const glm::vec3 viewport = camera->WorldToViewportPoint(world);
    // The long way round through the render matrices: dividing by w gives -1 to 1, and halving and
    // adding 0.5 brings that to the viewport's 0 to 1. Picking and drawing would drift apart if
    // the two disagreed.
    const glm::vec4 clip = camera->ProjectionMatrix() * camera->ViewMatrix() * glm::vec4(world, 1.0f);
    EXPECT_NEAR(clip.x / clip.w * 0.5f + 0.5f, viewport.x, 1e-4f);
    EXPECT_NEAR(clip.y / clip.w * 0.5f + 0.5f, viewport.y, 1e-4f);
    EXPECT_NEAR(camera->WorldToScreenPoint(world).x, viewport.x * 1000.0f, 1e-2f);
    EXPECT_NEAR(camera->Aspect(), 2.0f, 1e-6f);
}

TEST_F(CameraTest, MainIsTheTaggedEnabledCamera) {
    GameObject* other = scene.CreateGameObject("Other");
    Camera* untagged = other->AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(), camera);
    camera->SetEnabled(false);
    EXPECT_EQ(Camera::Main(), untagged); // the only enabled one
    // The component itself stays enabled; an inactive object is enough to rule its camera out.
    other->SetActive(false);
    EXPECT_EQ(Camera::Main(), nullptr);
    camera->SetEnabled(true);
    EXPECT_EQ(Camera::Main(), camera);
}

TEST_F(CameraTest, BrainCutsToTheFirstShotThenBlendsToTheNewestActivated) {
    VirtualCamera* a = MakeShot("A", {0, 0, 0});
    // Created switched off, so the first step finds A alone.
    VirtualCamera* b = MakeShot("B", {10, 0, 0}, false);
    engine.Step(kDt);
    ExpectNear(CameraPosition(), {0, 0, 0}); // nothing to blend from: a cut
    EXPECT_TRUE(a->IsLive());

    // Set before B is switched on, because the blend is chosen when the brain changes shots.
    System<CameraBrain>().defaultBlend = {CameraBlendStyle::EaseInOut, 1.0f};
    b->GetGameObject().SetActive(true);
    StepSeconds(0.25f);
    EXPECT_TRUE(b->IsLive());
    EXPECT_TRUE(System<CameraBrain>().IsBlending());
    // The smoothstep curve, t * t * (3 - 2t). At a quarter of the time it gives 0.15625, so the
    // camera stands at x = 1.5625.
    const float eased = 0.25f * 0.25f * (3 - 2 * 0.25f);
    EXPECT_NEAR(CameraPosition().x, 10 * eased, 1e-3f); // eases in: behind the linear 2.5
    StepSeconds(0.25f);
    EXPECT_NEAR(CameraPosition().x, 5.0f, 1e-3f);
    StepSeconds(0.5f);
    EXPECT_NEAR(CameraPosition().x, 10.0f, 1e-3f);
    // One step past the end, after which the blend must be reported as over and the position be
    // exactly B's, with no rounding left from the blend.
    engine.Step(kDt);
    EXPECT_FALSE(System<CameraBrain>().IsBlending());
    EXPECT_EQ(CameraPosition().x, 10.0f);

    // Switching the newest off goes back to the one still on.
    b->GetGameObject().SetActive(false);
    // The way back is a blend as well, so half a second later the camera is half way between 10
    // and 0.
    StepSeconds(0.5f);
    EXPECT_TRUE(a->IsLive());
    EXPECT_NEAR(CameraPosition().x, 5.0f, 1e-3f);
}

TEST_F(CameraTest, ACutTakesTheNextShotWithoutABlendEvenOneThatNamesItsOwn) {
    VirtualCamera* a = MakeShot("A", {0, 0, 0});
    engine.Step(kDt);
    System<CameraBrain>().defaultBlend = {CameraBlendStyle::EaseInOut, 1.0f};
    // A new scene replaces the old shot (as a level built behind a curtain does).
    Destroy(&a->GetGameObject());
    VirtualCamera* b = MakeShot("B", {10, 0, 0}, false);
    // Twice as long as the default and normally preferred to it, so a cut here shows that Cut
    // overrides both.
    b->blendInTime = 2.0f;
    // Called before B is active: the request waits for the next change of shot.
    System<CameraBrain>().Cut();
    b->GetGameObject().SetActive(true);
    engine.Step(kDt);
    EXPECT_TRUE(b->IsLive());
    EXPECT_FALSE(System<CameraBrain>().IsBlending());
    ExpectNear(CameraPosition(), {10, 0, 0});
    // Later changes blend again.
    MakeShot("C", {20, 0, 0});
    // The cut was used up by B, so the change to C blends with the default again.
    engine.Step(kDt);
    EXPECT_TRUE(System<CameraBrain>().IsBlending());
}

TEST_F(CameraTest, BlendTimeZeroCutsAndACameraMayNameItsOwnBlend) {
    MakeShot("A", {0, 0, 0});
    engine.Step(kDt);
    System<CameraBrain>().defaultBlend.time = 0;
    MakeShot("B", {0, 10, 0});
    engine.Step(kDt);
    ExpectNear(CameraPosition(), {0, 10, 0});

    // Made switched off so that its own blend time is known before the brain turns to it; the
    // default of zero would cut.
    VirtualCamera* slow = MakeShot("C", {0, 0, 20}, false);
    slow->blendInTime = 2.0f;
    slow->GetGameObject().SetActive(true);
    StepSeconds(1.0f);
    // B stood at (0, 10, 0) and C at (0, 0, 20). Half way through, an eased blend is where a
    // linear one would be.
    ExpectNear(CameraPosition(), {0, 5, 10}, 1e-3f); // half way of its own 2 s blend
}

TEST_F(CameraTest, HigherPriorityWinsOverNewerAndBlendsCarryFOVAndRotation) {
    VirtualCamera* high = MakeShot("High", {0, 0, 0}, true, 20);
    high->fieldOfView = 40;
    high->GetTransform().SetEulerAngles({0, 90, 0});
    engine.Step(kDt);
    // Activated later than High, so it would win if the two priorities were equal.
    VirtualCamera* low = MakeShot("Low", {5, 0, 0}, true, 10);
    StepSeconds(0.5f);
    EXPECT_TRUE(high->IsLive());
    EXPECT_FALSE(low->IsLive());
    EXPECT_NEAR(camera->fieldOfView, 40.0f, 1e-4f);
    EXPECT_LT(AngleBetween(camera->GetTransform().Rotation(), high->GetTransform().Rotation()), 0.01f);

    System<CameraBrain>().defaultBlend = {CameraBlendStyle::Linear, 1.0f};
    high->GetGameObject().SetActive(false);
    StepSeconds(0.5f);
    EXPECT_NEAR(camera->fieldOfView, 50.0f, 1e-2f); // linear: half way from 40 to 60
    // High was turned 90 degrees and Low not at all, so half way is 45.
    EXPECT_NEAR(AngleBetween(camera->GetTransform().Rotation(), glm::quat(1, 0, 0, 0)), 45.0f, 0.1f);
}

TEST_F(CameraTest, FollowKeepsTheOffsetInTheTargetsAxesOrTheWorldsAndDampingLags) {
    GameObject* car = scene.CreateGameObject("Car");
    car->GetTransform().SetPosition({10, 0, 0});
    car->GetTransform().SetEulerAngles({0, 90, 0}); // facing +X
    VirtualCamera* shot = MakeShot("Follower", {0, 0, 0}, false);
    shot->follow = &car->GetTransform();
    shot->followOffset = {0, 2, -5};
    shot->followDamping = 0;
    shot->GetGameObject().SetActive(true);
    engine.Step(kDt);
    // The car's forward is +X, so 5 behind it is x = 10 - 5, while the height of 2 is unaffected
    // by the turn.
    ExpectNear(CameraPosition(), {5, 2, 0}); // behind the car along its own forward

    shot->followSpace = FollowSpace::World;
    engine.Step(kDt);
    // The same offset is now added without turning it: (10, 0, 0) + (0, 2, -5).
    ExpectNear(CameraPosition(), {10, 2, -5});

    // With damping the shot trails a moving target and closes 99% of the gap in the damping time.
    shot->followDamping = 0.5f;
    car->GetTransform().SetPosition({20, 0, 0});
    engine.Step(kDt);
    // Keeping 1% of the gap after 0.5 s means keeping about 86% of it per frame, so the first step
    // covers some 1.4 of the 10 units and lands near 11.4.
    EXPECT_GT(CameraPosition().x, 10.5f);
    EXPECT_LT(CameraPosition().x, 12.0f);
    // One frame has been stepped already, so this completes exactly the damping time, with 0.1 of
    // the gap left.
    StepSeconds(0.5f - kDt);
    EXPECT_NEAR(CameraPosition().x, 19.9f, 0.02f);

    // Letting go of the target (the car fell) leaves the shot where it was.
    const glm::vec3 last = CameraPosition();
    shot->follow = nullptr;
    // The car moves after it was let go, so a shot that still followed it would be dragged along.
    car->GetTransform().SetPosition({50, -20, 0});
    StepSeconds(1.0f);
    ExpectNear(CameraPosition(), last, 1e-4f);
}

TEST_F(CameraTest, LookAtAimsTheShotAtTheTarget) {
    GameObject* enemy = scene.CreateGameObject("Enemy");
    enemy->GetTransform().SetPosition({10, 0, 10});
    VirtualCamera* shot = MakeShot("Shooter", {0, 0, 0}, false);
    shot->lookAt = &enemy->GetTransform();
    shot->lookAtOffset = {0, 5, 0};
    shot->GetGameObject().SetActive(true);
    engine.Step(kDt);
    // The offset raises the aim from the enemy's position to (10, 5, 10), seen from a shot at the
    // origin.
    const glm::vec3 expected = glm::normalize(glm::vec3(10, 5, 10));
    ExpectNear(camera->GetTransform().Forward(), expected);
    EXPECT_NEAR(camera->GetTransform().Right().y, 0.0f, 1e-4f); // no roll
    // Aimed straight at the point, so it appears in the middle, at a depth of sqrt(100 + 25 + 100)
    // = 15.
    ExpectNear(camera->WorldToViewportPoint({10, 5, 10}), {0.5f, 0.5f, 15.0f}, 1e-3f);
}

namespace {

// What one run recorded: the camera position after each step and the largest turn away from the
// shot's own unrotated view.
struct Shake {
    std::vector<glm::vec3> positions;
    float largestTurn = 0; // degrees
};

// A still shot with the noise gain set after a second of play, in an engine of its own.
Shake RunShake(float gain) {
    // A new engine for each call starts game time from zero, without which two runs could not be
    // compared step by step.
    Engine engine;
    GameObject* go = engine.GetScene().CreateGameObject("Main Camera");
    go->SetTag("MainCamera");
    Camera* camera = go->AddComponent<Camera>();
    GameObject* follower = engine.GetScene().CreateGameObject("Follower");
    follower->GetTransform().SetPosition({1, 2, 3});
    VirtualCamera* shot = follower->AddComponent<VirtualCamera>();
    for (int i = 0; i < 60; ++i) engine.Step(kDt);
    // Set only after the first 60 steps, which are not recorded; the 90 steps that follow are.
    shot->noise.amplitudeGain = gain;
    Shake shake;
    for (int i = 0; i < 90; ++i) {
        engine.Step(kDt);
        shake.positions.push_back(camera->GetTransform().Position());
        shake.largestTurn = std::max(shake.largestTurn, AngleBetween(camera->GetTransform().Rotation(), glm::quat(1, 0, 0, 0)));
    }
    return shake;
}

} // namespace

TEST(CameraNoiseTest, ShakesOnlyWithAmplitudeWithinItsBoundsAndRepeatsExactly) {
    const Shake still = RunShake(0);
    // Compared exactly: with a gain of zero the noise must not move the camera even by a rounding
    // error.
    for (const glm::vec3& p : still.positions) ASSERT_EQ(p, glm::vec3(1, 2, 3));
    EXPECT_EQ(still.largestTurn, 0.0f);

    const Shake shaken = RunShake(2);
    float largest = 0;
    for (const glm::vec3& p : shaken.positions) {
        const glm::vec3 offset = p - glm::vec3(1, 2, 3);
        largest = std::max(largest, glm::length(offset));
        // Each axis stays within amplitude x gain of the default profile (0.1, 0.1, 0).
        ASSERT_LE(std::abs(offset.x), 0.1f * 2 + 1e-5f);
        ASSERT_LE(std::abs(offset.y), 0.1f * 2 + 1e-5f);
        ASSERT_NEAR(offset.z, 0.0f, 1e-5f);
    }
    // The bounds above would also hold for a camera that never moved, so some real shake is
    // required as well.
    EXPECT_GT(largest, 0.05f);
    EXPECT_GT(shaken.largestTurn, 0.5f);
    // The turns about the three axes can combine, so the limit is the length of their amplitudes,
    // 2.25, times the gain: 4.5 degrees.
    EXPECT_LE(shaken.largestTurn, 2 * glm::length(glm::vec3(1.5f, 1.5f, 0.75f)) + 1e-3f);

    EXPECT_EQ(RunShake(2).positions, shaken.positions); // driven by game time only
}

TEST_F(CameraTest, VignetteIsDrawnOnlyWhenSwitchedOnAndClampsItsAmount) {
    auto* vignette = camera->GetGameObject().AddComponent<Vignette>();
    EXPECT_EQ(Vignette::Main(), vignette);
    vignette->intensity = 0.4f;
    EXPECT_EQ(vignette->EffectiveIntensity(), 0.0f); // off by default
    vignette->active = true;
    EXPECT_FLOAT_EQ(vignette->EffectiveIntensity(), 0.4f);
    vignette->intensity = 3.0f;
    EXPECT_FLOAT_EQ(vignette->EffectiveIntensity(), 1.0f);
    // Comparisons with NaN are false, so a plain clamp may let it through; the amount has to come
    // out as 0 instead.
    vignette->intensity = NAN;
    EXPECT_FLOAT_EQ(vignette->EffectiveIntensity(), 0.0f);
    // Back to a usable amount with active still on, so the zero below can only come from disabling
    // the component.
    vignette->intensity = 0.2f;
    vignette->SetEnabled(false);
    EXPECT_EQ(vignette->EffectiveIntensity(), 0.0f);
}

TEST_F(CameraTest, ARigWrittenInASceneFileLoadsAndRuns) {
    // The type names in the JSON below can be resolved only once their components are registered.
    RegisterRenderComponents();
    RegisterMotionComponents();
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / ("fx_rig_" + std::to_string(::getpid()));
    fs::create_directories(dir / "Levels");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is loaded. The shot names its target by id: ref 3 is the Car.
    std::ofstream(dir / "Levels" / "Rig.json") << R"({"objects": [
        {"id": 1, "name": "Level"},
        {"id": 2, "name": "Track", "parent": 1, "components": [
            {"type": "PathCreator", "fields": {"points": [[0, 0, 0], [0, 0, 50]]}}]},
        {"id": 3, "name": "Car", "parent": 1, "transform": {"position": [0, 0, 20]}, "components": [
            {"type": "ParticleSystem", "fields": {"main": {"playOnAwake": true, "startLifetime": 2},
                                                   "emission": {"rateOverTime": 0, "bursts": [{"count": 4}]}}}]},
        {"id": 4, "name": "Follower", "parent": 1, "components": [
            {"type": "VirtualCamera", "fields": {"follow": {"ref": 3}, "followOffset": [0, 2, -6],
                                                  "followDamping": 0, "followSpace": "World",
                                                  "noise": {"amplitudeGain": 0}}}]}
    ]})";
    Resources::SetRoot(dir);
    const auto roots = Resources::LoadSceneFile("Levels/Rig");
    // Removed before the first ASSERT, so a failed load leaves no folder behind; nothing after
    // this point reads the file again.
    fs::remove_all(dir);
    ASSERT_TRUE(roots) << roots.Error().ToString();

    GameObject* level = roots.Value().at(0);
    const PathCreator* track = level->GetComponentInChildren<PathCreator>();
    ASSERT_NE(track, nullptr);
    EXPECT_NEAR(track->Length(), 50.0f, 1e-3f);
    engine.Step(kDt);
    // The car's z of 20 plus the offset of (0, 2, -6). Damping and noise are zero in the file, so
    // the camera is there after a single step.
    ExpectNear(CameraPosition(), {0, 2, 14});
    const ParticleSystem* exhaust = level->GetComponentInChildren<ParticleSystem>();
    ASSERT_NE(exhaust, nullptr);
    // The rate is zero, so all 4 come from the burst, and with a lifetime of 2 s none has expired
    // after one step.
    EXPECT_EQ(exhaust->ParticleCount(), 4);
}
