/*
 * Runs the Animator on a short bone chain and checks its parameters, transitions, pose blending,
 * warnings and loading from JSON. The fixture describes three states and the transitions between
 * them; tests set parameters, step the engine and compare the bones' local transforms with the
 * expected pose. The first step enters the default state, so tests that need a running machine
 * take one step before they change a parameter. Blend checks count frames, so they depend on the
 * fixed step length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Fields.h"
#include "platform/motion/Animator.h"
#include "support/EngineTest.h"

using namespace Platform;

namespace {

// The frame counts in the blend tests rest on this step: a 0.2 s transition takes 12 frames, so 13
// leave one for rounding.
constexpr float kDt = 1.0f / 60.0f;

// The pattern characters use: hashed once, by name.
static const int s_shooting = Animator::StringToHash("Shooting");
// Checked at compile time, so StringToHash has to stay a constant expression. The unsigned hash is
// kept in an int: 2166136261 is above the int maximum of 2147483647 and becomes -2128831035.
static_assert(Animator::StringToHash("") == static_cast<int>(2166136261u));
static_assert(Animator::StringToHash("foobar") == static_cast<int>(0xbf9cf968u)); // FNV-1a test vector

// Angle between two rotations. The dot product is the cosine of half the angle, hence the factor
// 2: for 20 degrees it is cos 10 = 0.985. The absolute value makes q and -q equal, as they are the
// same rotation, and the cap at 1 stops rounding from turning acos into NaN.
float Degrees(const glm::quat& a, const glm::quat& b) {
    return glm::degrees(2.0f * std::acos(std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))))));
}

glm::quat Euler(float x, float y, float z) { return QuaternionFromEuler({x, y, z}); }

// Relies on a new BonePose applying its rotation by default; the crouch pose in the fixture has to
// switch that off.
BonePose Turn(const char* bone, glm::vec3 euler) {
    BonePose p;
    p.bone = bone;
    p.rotation = QuaternionFromEuler(euler);
    return p;
}

AnimatorCondition When(const char* parameter, AnimatorConditionMode mode, float threshold = 0) {
    return {parameter, mode, threshold};
}

// Lets fields be read from JSON without a scene loader. The test data holds no object references,
// so meeting one counts as an error, while any resource name is accepted.
class PlainContext final : public ReadContext {
public:
    bool ReadReference(const nlohmann::json&, const ReferenceKind&, Object*&) override { return Fail("no references here"); }
    bool CheckResource(const std::string&) override { return true; }
};

class AnimatorTest : public TestSupport::EngineTest {
protected:
    // The constructor body runs after the member initialisers, so scene is already bound here
    // although it is declared further down.
    AnimatorTest() {
        character = scene.CreateGameObject("Player");
        hips = &scene.CreateGameObject("Hips", &character->GetTransform())->GetTransform();
        hips->SetLocalPosition({0, 1, 0});
        spine = &scene.CreateGameObject("Spine", hips)->GetTransform();
        arm = &scene.CreateGameObject("Arm", spine)->GetTransform();
        arm->SetLocalRotation(Euler(0, 0, 10)); // its rest pose
        animator = character->AddComponent<Animator>();

        // The component exists before its description does. That works because nothing steps the
        // engine in between, so the first step sees all of it.
        animator->parameters = {{"Shooting", AnimatorParameterType::Bool, 0},
                                {"Duck", AnimatorParameterType::Trigger, 0},
                                {"Aim", AnimatorParameterType::Float, 0.5f}};
        BonePose crouch;
        crouch.bone = "Hips";
        // Crouching lowers the hips from 1 to 0.4 and must leave their rotation alone.
        crouch.setRotation = false;
        crouch.setPosition = true;
        crouch.position = {0, 0.4f, 0};
        // Bones are named in two ways, by plain name and by a path from the character. Idle names
        // neither the arm nor the hips, which the tests use to check that unnamed bones return to
        // their rest pose.
        animator->states = {{"Idle", {Turn("Spine", {20, 0, 0})}},
                            {"Shooting", {Turn("Spine", {0, 0, 0}), Turn("Hips/Spine/Arm", {-90, 0, 0})}},
                            {"Ducking", {crouch, Turn("Spine", {45, 0, 0})}}};
        // An empty source names no particular state, and Duck takes Idle to Ducking through it. In
        // Ducking the same trigger leads to Idle, although the entry with the empty source stands
        // earlier in the list.
        animator->transitions = {
            {"Idle", "Shooting", {When("Shooting", AnimatorConditionMode::If)}, 0.2f},
            {"Shooting", "Idle", {When("Shooting", AnimatorConditionMode::IfNot)}, 0.2f},
            {"", "Ducking", {When("Duck", AnimatorConditionMode::If)}, 0.0f},
            {"Ducking", "Idle", {When("Duck", AnimatorConditionMode::If)}, 0.0f},
        };
    }

    // Safe to bind here because the engine belongs to the base class, which is built first.
    Scene& scene = engine.GetScene();
    GameObject* character = nullptr;
    Transform* hips = nullptr;
    Transform* spine = nullptr;
    Transform* arm = nullptr;
    Animator* animator = nullptr;
};

} // namespace

TEST_F(AnimatorTest, ParametersAreTheSameByNameAndByHash) {
    EXPECT_EQ(s_shooting, Animator::StringToHash(std::string("Shooting")));
    // Hashing is case-sensitive, so a misspelt capital is a different parameter.
    EXPECT_NE(s_shooting, Animator::StringToHash("shooting"));
    EXPECT_FALSE(animator->GetBool(s_shooting));
    animator->SetBool("Shooting", true);
    EXPECT_TRUE(animator->GetBool(s_shooting));
    animator->SetBool(s_shooting, false);
    EXPECT_FALSE(animator->GetBool("Shooting"));
    EXPECT_FLOAT_EQ(animator->GetFloat("Aim"), 0.5f); // declared default
    animator->SetFloat(Animator::StringToHash("Aim"), 0.75f);
    EXPECT_FLOAT_EQ(animator->GetFloat("Aim"), 0.75f);
    EXPECT_TRUE(animator->HasParameter(s_shooting));
    EXPECT_FALSE(animator->HasParameter(Animator::StringToHash("Nope")));
}

TEST_F(AnimatorTest, StartsInTheDefaultPoseAndBlendsBetweenPosesOnABool) {
    // No state is entered when the component is added; that happens on the first step.
    EXPECT_EQ(animator->CurrentStateName(), "");
    engine.Step(kDt);
    EXPECT_EQ(animator->CurrentStateName(), "Idle");
    EXPECT_LT(Degrees(spine->LocalRotation(), Euler(20, 0, 0)), 1e-3f); // at once, no blend in

    animator->SetBool(s_shooting, true);
    StepFrames(6); // half of the 0.2 s blend
    // The target state is reported as current from the start of the blend, not from its end.
    EXPECT_EQ(animator->CurrentStateName(), "Shooting");
    EXPECT_TRUE(animator->IsInTransition());
    // The spine goes from 20 degrees to 0, so halfway it is 10 degrees from the target.
    EXPECT_NEAR(Degrees(spine->LocalRotation(), Euler(0, 0, 0)), 10.0f, 0.05f);
    // The arm starts from its rest rotation, as Idle does not pose it. Halfway, half of the full
    // angle must remain.
    EXPECT_NEAR(Degrees(arm->LocalRotation(), Euler(-90, 0, 0)), Degrees(Euler(0, 0, 10), Euler(-90, 0, 0)) / 2, 0.05f);
    // Makes 13 frames in all, one more than the blend needs.
    StepFrames(7);
    EXPECT_FALSE(animator->IsInTransition());
    EXPECT_LT(Degrees(arm->LocalRotation(), Euler(-90, 0, 0)), 1e-3f);
    EXPECT_LT(Degrees(spine->LocalRotation(), Euler(0, 0, 0)), 1e-3f);

    // A pose that does not name a bone puts it back where it was before the animator moved it.
    animator->SetBool(s_shooting, false);
    StepFrames(13);
    EXPECT_EQ(animator->CurrentStateName(), "Idle");
    EXPECT_LT(Degrees(arm->LocalRotation(), Euler(0, 0, 10)), 1e-3f);
    EXPECT_LT(Degrees(spine->LocalRotation(), Euler(20, 0, 0)), 1e-3f);

    // Between blends the bones are left to other code.
    arm->SetLocalRotation(Euler(0, 30, 0));
    StepFrames(5);
    EXPECT_LT(Degrees(arm->LocalRotation(), Euler(0, 30, 0)), 1e-3f);
}

TEST_F(AnimatorTest, ATriggerFiresOneTransitionAndIsConsumed) {
    engine.Step(kDt);
    animator->SetTrigger("Duck");
    engine.Step(kDt);
    EXPECT_EQ(animator->CurrentStateName(), "Ducking");
    // A trigger is read like a bool, and it is false again once a transition has used it.
    EXPECT_FALSE(animator->GetBool("Duck"));
    EXPECT_NEAR(hips->LocalPosition().y, 0.4f, 1e-6f); // a zero-length transition snaps
    StepFrames(10);
    EXPECT_EQ(animator->CurrentStateName(), "Ducking"); // not bounced back by the same trigger

    animator->SetTrigger("Duck");
    // The reset comes before the next step, so the machine never sees the trigger.
    animator->ResetTrigger("Duck");
    StepFrames(3);
    EXPECT_EQ(animator->CurrentStateName(), "Ducking");

    animator->SetTrigger("Duck");
    engine.Step(kDt);
    EXPECT_EQ(animator->CurrentStateName(), "Idle");
    // Idle does not pose the hips, so they return to the height they had before the animator moved
    // them.
    EXPECT_NEAR(hips->LocalPosition().y, 1.0f, 1e-6f);
}

TEST_F(AnimatorTest, DisablingFreezesThePoseAndEnablingCarriesOn) {
    engine.Step(kDt);
    animator->SetBool(s_shooting, true);
    // A quarter of the 12-frame blend, so the arm stops between two poses.
    StepFrames(3);
    animator->SetEnabled(false);
    const glm::quat frozen = arm->LocalRotation();
    StepFrames(30);
    // Exact equality is intended: a disabled animator must not write to the bone at all.
    EXPECT_EQ(arm->LocalRotation(), frozen);
    animator->SetBool(s_shooting, false); // still takes parameters
    EXPECT_FALSE(animator->GetBool(s_shooting));
    StepFrames(5);
    // The condition for leaving Shooting already holds, but transitions are not tested while the
    // animator is disabled.
    EXPECT_EQ(animator->CurrentStateName(), "Shooting");
    EXPECT_EQ(arm->LocalRotation(), frozen);

    animator->SetEnabled(true);
    // The blend into Shooting still had 9 frames to go. Finishing it and then blending back for 12
    // would take 21, so 13 are enough only if the return interrupts it.
    StepFrames(13);
    EXPECT_EQ(animator->CurrentStateName(), "Idle");
    EXPECT_LT(Degrees(arm->LocalRotation(), Euler(0, 0, 10)), 1e-3f);
}

TEST_F(AnimatorTest, SpeedScalesTheBlend) {
    engine.Step(kDt);
    animator->speed = 2;
    animator->SetBool(s_shooting, true);
    // At speed 2 each frame adds 1/30 s to the blend: 5 frames give 0.167 s, still short of 0.2 s.
    StepFrames(5);
    EXPECT_TRUE(animator->IsInTransition());
    StepFrames(2); // 0.2 s of blend in 7 frames
    EXPECT_FALSE(animator->IsInTransition());
    // Speed 0 stops the blend but not the state machine: the transition starts, yet after 30
    // frames the arm has not left the Shooting pose.
    animator->speed = 0;
    animator->SetBool(s_shooting, false);
    StepFrames(30);
    EXPECT_TRUE(animator->IsInTransition());
    EXPECT_LT(Degrees(arm->LocalRotation(), Euler(-90, 0, 0)), 1e-3f);
}

TEST_F(AnimatorTest, ConditionsCompareParametersWithThresholds) {
    struct Case {
        AnimatorConditionMode mode;
        float threshold;
        float value;
        bool moves;
    };
    // The pairs test both sides of each mode. Greater and Less are strict, so 0.5 against 0.5 does
    // not move, and for IfNot any value other than zero, such as 2, counts as true.
    const Case cases[] = {
        {AnimatorConditionMode::If, 0, 1, true},          {AnimatorConditionMode::If, 0, 0, false},
        {AnimatorConditionMode::IfNot, 0, 0, true},       {AnimatorConditionMode::IfNot, 0, 2, false},
        {AnimatorConditionMode::Greater, 0.5f, 0.6f, true}, {AnimatorConditionMode::Greater, 0.5f, 0.5f, false},
        {AnimatorConditionMode::Less, 0.5f, 0.4f, true},  {AnimatorConditionMode::Less, 0.5f, 0.5f, false},
        {AnimatorConditionMode::Equals, 3, 3, true},      {AnimatorConditionMode::Equals, 3, 2, false},
        {AnimatorConditionMode::NotEqual, 3, 2, true},    {AnimatorConditionMode::NotEqual, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " " << c.threshold << " " << c.value);
        GameObject* go = scene.CreateGameObject("Enemy");
        // Kept inactive until parameters, states and transitions are all set, so the animator does
        // not start on half a description.
        go->SetActive(false);
        auto* a = go->AddComponent<Animator>();
        a->parameters = {{"X", AnimatorParameterType::Float, 0}};
        a->states = {{"A", {}}, {"B", {}}};
        a->transitions = {{"A", "B", {When("X", c.mode, c.threshold)}, 0.1f}};
        go->SetActive(true);
        a->SetFloat("X", c.value);
        engine.Step(kDt); // enters A, then tests its transition
        // B is current at once although its 0.1 s blend has only begun.
        EXPECT_EQ(a->CurrentStateName(), c.moves ? "B" : "A");
        // Removed in every round, so finished animators are not stepped along with the next case.
        Destroy(go);
    }
}

TEST_F(AnimatorTest, BrokenDescriptionsAndUnknownNamesAreReportedNotFatal) {
    EngineLog::Capture log;
    // Three separate faults follow: a pose for a missing bone, a transition to a missing state and
    // a condition on a missing parameter. Each must give its own warning.
    animator->states.push_back({"Broken", {Turn("Tail", {0, 90, 0})}});
    animator->transitions.push_back({"Idle", "Nowhere", {}, 0.1f});
    animator->transitions.push_back({"Idle", "Broken", {When("Missing", AnimatorConditionMode::If)}, 0.1f});
    animator->defaultState = "Nowhere";
    // The states and transitions were changed from outside, so the animator is told to take in its
    // description again before the step.
    animator->Rebind();
    engine.Step(kDt);
    EXPECT_TRUE(log.Contains(LogChannel::Warning, "no bone \"Tail\""));
    EXPECT_TRUE(log.Contains(LogChannel::Warning, "\"Nowhere\""));
    EXPECT_TRUE(log.Contains(LogChannel::Warning, "unknown parameter \"Missing\""));
    EXPECT_EQ(animator->CurrentStateName(), "Idle"); // falls back to the first state

    log.Clear();
    animator->SetBool("Nope", true);
    animator->SetBool("Nope", true);
    // Reading an unknown parameter gives false. Two writes and this read together must still log
    // only one warning.
    EXPECT_FALSE(animator->GetBool("Nope"));
    EXPECT_EQ(log.On(LogChannel::Warning).size(), 1u); // once per name, not once per frame

    // The rest of the machine still works.
    animator->SetBool(s_shooting, true);
    StepFrames(13);
    EXPECT_EQ(animator->CurrentStateName(), "Shooting");

    // An animator with nothing to animate does nothing.
    GameObject* empty = scene.CreateGameObject("Empty");
    Animator* idle = empty->AddComponent<Animator>();
    StepFrames(2);
    EXPECT_EQ(idle->CurrentStateName(), "");
}

TEST_F(AnimatorTest, DesignerFormDescribesPosesAndTransitions) {
    GameObject* go = scene.CreateGameObject("Enemy");
    // Inactive while its fields are filled, so the first step after activation starts from the
    // full description.
    go->SetActive(false);
    Transform* chest = &scene.CreateGameObject("Chest", &go->GetTransform())->GetTransform();
    auto* a = go->AddComponent<Animator>();
    const auto description = nlohmann::json::parse(R"({
        "parameters": [{"name": "Shooting", "type": "Bool"}, {"name": "Ammo", "type": "Int", "defaultValue": 3}],
        "states": [{"name": "Cover", "bones": [{"bone": "Chest", "rotation": [40, 0, 0]}]},
                   {"name": "Peek", "bones": [{"bone": "Chest", "rotation": [0, 10, 0], "position": [0, 0.5, 0],
                                               "setPosition": true}]}],
        "transitions": [{"from": "Cover", "to": "Peek", "duration": 0,
                         "conditions": [{"parameter": "Shooting", "mode": "If"},
                                        {"parameter": "Ammo", "mode": "Greater", "threshold": 0}]}]
    })");
    PlainContext ctx;
    // Sends each top-level key through the field table, so a key the Animator does not declare
    // fails with its name in the message.
    for (const auto& [key, value] : description.items()) {
        const FieldInfo* field = FieldsOf<Animator>().Find(key);
        ASSERT_NE(field, nullptr) << key;
        ASSERT_TRUE(field->Read(value, a, ctx)) << ctx.Message();
    }
    // Called by hand, as the fields are read one by one here without a loader; it has to come
    // before the object is activated.
    a->OnAfterDeserialize();
    go->SetActive(true);
    engine.Step(kDt);
    EXPECT_LT(Degrees(chest->LocalRotation(), Euler(40, 0, 0)), 1e-3f);
    // The value comes from defaultValue in the description, as nothing has set it yet.
    EXPECT_EQ(a->GetInteger("Ammo"), 3);
    // All conditions of a transition must hold: Shooting becomes true, but 0 is not greater than
    // 0, so the state stays Cover.
    a->SetInteger("Ammo", 0);
    a->SetBool(s_shooting, true);
    engine.Step(kDt);
    EXPECT_EQ(a->CurrentStateName(), "Cover");
    // Now 1 is greater than 0 and both conditions hold. The duration is 0, so the new pose is
    // complete after the same step.
    a->SetInteger("Ammo", 1);
    engine.Step(kDt);
    EXPECT_EQ(a->CurrentStateName(), "Peek");
    EXPECT_LT(Degrees(chest->LocalRotation(), Euler(0, 10, 0)), 1e-3f);
    EXPECT_NEAR(chest->LocalPosition().y, 0.5f, 1e-6f);

    const FieldInfo* mode = FieldsOf<AnimatorCondition>().Find("mode");
    AnimatorCondition condition;
    // An unknown mode name makes the read fail instead of falling back to some default mode.
    EXPECT_FALSE(mode->Read(nlohmann::json("Sometimes"), &condition, ctx));
}
