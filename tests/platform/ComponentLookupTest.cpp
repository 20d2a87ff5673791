/*
 * Checks how components are found by type and how frame callbacks reach them. Small classes cover
 * the awkward layouts: a callback overridden in a middle class, an interface placed after or
 * before Component, and a private override. The tests add them to objects, look them up by class,
 * base or interface, then disable, deactivate or destroy some and step the engine to see what is
 * still found and still called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Engine.h"

using namespace Platform;

namespace {

// A class hierarchy with an interface beside Component, in both base orders (the interface
// first puts the Component part of the object at an offset).
class IHittable {
public:
    virtual ~IHittable() = default;
    virtual std::string Hit() = 0;
};

// Not final, so that it can be looked up as a base class and can pass its Update on to Soldier.
class Unit : public Component {
public:
    int updates = 0;

protected:
    void Update() override { ++updates; }
};

class Soldier final : public Unit, public IHittable {
public:
    std::string Hit() override { return "soldier"; }
};

// With the interface first, a Component pointer to this object differs from its IHittable pointer.
// A lookup that reused the raw address without adjusting it would call through the wrong part of
// the object.
class Crate final : public IHittable, public Component {
public:
    std::string Hit() override { return "crate"; }
    int fixedSteps = 0;

private:
    void FixedUpdate() override { ++fixedSteps; } // private overrides count too
};

class Marker final : public Component {
public:
    int starts = 0;

protected:
    void Start() override { ++starts; }
};

class LookupTest : public ::testing::Test {
protected:
    Engine engine;
    // Must stay below engine: members are initialised in the order they are declared, and this one
    // is taken from the engine.
    Scene& scene = engine.GetScene();
};

} // namespace

TEST_F(LookupTest, ComponentsAreFoundByTheirClassABaseOrAnInterface) {
    GameObject* root = scene.CreateGameObject("root");
    GameObject* child = scene.CreateGameObject("child", &root->GetTransform());
    auto* marker = root->AddComponent<Marker>();
    auto* soldier = child->AddComponent<Soldier>();
    auto* crate = child->AddComponent<Crate>();

    // Twice each: the first answer is worked out, the second is the kept one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(child->GetComponent<Unit>(), soldier);
        EXPECT_EQ(child->GetComponent<Soldier>(), soldier);
        EXPECT_EQ(child->GetComponent<Crate>(), crate);
        EXPECT_EQ(child->GetComponent<Marker>(), nullptr);
        EXPECT_EQ(root->GetComponent<Unit>(), nullptr);
        // Every component matches the base type, so the first one on the object is returned, and
        // that is its Transform.
        EXPECT_EQ(child->GetComponent<Component>(), &child->GetTransform());
        EXPECT_EQ(child->GetComponent<Transform>(), &child->GetTransform());
        // Starts from a plain Component pointer, so As has to work out the move to the interface
        // at run time. The compiler's own conversion of crate gives the right address to compare
        // with.
        EXPECT_EQ(static_cast<const Component*>(crate)->As<IHittable>(), static_cast<const IHittable*>(crate));
        EXPECT_EQ(marker->As<IHittable>(), nullptr);

        const auto hittables = child->GetComponents<IHittable>();
        // Results follow the order in which the components were added, so the soldier comes before
        // the crate.
        ASSERT_EQ(hittables.size(), 2u);
        EXPECT_EQ(hittables[0]->Hit(), "soldier");
        EXPECT_EQ(hittables[1]->Hit(), "crate");
        EXPECT_EQ(child->GetComponentInParent<Marker>(), marker);
        EXPECT_EQ(root->GetComponentInChildren<IHittable>()->Hit(), "soldier");
        EXPECT_EQ(root->GetComponentsInChildren<Unit>(), (std::vector<Unit*>{soldier}));
        EXPECT_EQ(scene.FindObjectOfType<IHittable>()->Hit(), "soldier");
        EXPECT_EQ(scene.FindObjectsOfType<Component>().size(), 5u); // two transforms and three components
    }
    EXPECT_NE(soldier->ClassId(), crate->ClassId());

    // No step runs after this, so lookups must leave the component out as soon as Destroy is
    // called. This also shows that the answers kept from the rounds above do not bring it back.
    scene.Destroy(soldier); // a component on its way out is no longer found
    EXPECT_EQ(child->GetComponent<IHittable>(), crate);
    EXPECT_EQ(child->GetComponent<Unit>(), nullptr);
}

TEST_F(LookupTest, FindObjectsOfTypeKeepsObjectOrderAndSkipsInactiveAndDestroyed) {
    GameObject* first = scene.CreateGameObject("first");
    GameObject* second = scene.CreateGameObject("second");
    auto* lateSoldier = second->AddComponent<Soldier>();
    auto* crate = second->AddComponent<Crate>();
    auto* earlySoldier = first->AddComponent<Soldier>(); // joins last, on the first object

    EXPECT_EQ(scene.FindObjectOfType<Soldier>(), earlySoldier);
    EXPECT_EQ(scene.FindObjectsOfType<Unit>(), (std::vector<Unit*>{earlySoldier, lateSoldier}));
    const auto hittables = scene.FindObjectsOfType<IHittable>();
    // The order is by object first and by component within the object after that. The soldier
    // added last still leads because it is on the first object.
    EXPECT_EQ(hittables, (std::vector<IHittable*>{earlySoldier, lateSoldier, crate}));
    EXPECT_EQ(scene.FindObjectOfType<Marker>(), nullptr);

    first->SetActive(false);
    EXPECT_EQ(scene.FindObjectOfType<Soldier>(), lateSoldier);
    // Passing true takes in inactive objects as well, which brings the first soldier back.
    EXPECT_EQ(scene.FindObjectOfType<Soldier>(true), earlySoldier);
    scene.Destroy(second);
    EXPECT_EQ(scene.FindObjectOfType<IHittable>(), nullptr);
    // Including inactive objects does not include destroyed ones: the second object is gone from
    // the results before any step has run.
    EXPECT_EQ(scene.FindObjectsOfType<IHittable>(true), (std::vector<IHittable*>{earlySoldier}));
    // Lets the engine finish the destruction. The one Transform found afterwards belongs to the
    // first object, which is still inactive.
    engine.Step(0.02f);
    EXPECT_EQ(scene.FindObjectsOfType<Transform>(true), (std::vector<Transform*>{&first->GetTransform()}));
    GameObject* third = scene.CreateGameObject("third");
    auto* newCrate = third->AddComponent<Crate>();
    EXPECT_EQ(scene.FindObjectOfType<IHittable>(), newCrate);
}

TEST_F(LookupTest, FrameCallbacksReachEveryOverrideAndStartWaitsForEnable) {
    GameObject* a = scene.CreateGameObject("a");
    auto* soldier = a->AddComponent<Soldier>(); // Update through its base class
    auto* crate = a->AddComponent<Crate>();     // a private FixedUpdate, Component at an offset
    auto* late = a->AddComponent<Marker>();
    // Disabled before the first step, so its Start has had no chance to run.
    late->SetEnabled(false);

    engine.Step(0.02f); // one fixed step
    EXPECT_EQ(soldier->updates, 1);
    EXPECT_EQ(crate->fixedSteps, 1);
    EXPECT_EQ(late->starts, 0);

    engine.Step(0.02f);
    late->SetEnabled(true);
    EXPECT_EQ(late->starts, 0); // Start waits for the frame
    engine.Step(0.02f);
    // A second step after enabling shows that Start runs once and not on every frame, while Update
    // has by now run in all four steps.
    engine.Step(0.02f);
    EXPECT_EQ(late->starts, 1);
    EXPECT_EQ(soldier->updates, 4);
    EXPECT_EQ(crate->fixedSteps, 4);

    a->SetActive(false);
    engine.Step(0.02f);
    EXPECT_EQ(soldier->updates, 4);
    // Destroyed while the object is inactive, and the object is then switched on again before the
    // next step. The soldier's count goes from 4 to 6 over the two steps below, so it resumes
    // without catching up on the step it missed.
    scene.Destroy(crate);
    a->SetActive(true);
    engine.Step(0.02f); // the destroyed one is skipped within its last frame
    engine.Step(0.02f);
    EXPECT_EQ(soldier->updates, 6);
    EXPECT_EQ(a->GetComponent<Crate>(), nullptr);
}
