/*
 * Drives a live engine frame by frame and checks what its scene, transforms, systems and services
 * do, mostly by comparing the exact order of callbacks. Recorder components append "tag.Callback"
 * to the shared g_log; a test builds objects, clears the log, calls engine.Step and compares.
 * SetUp empties g_log before each SceneTest, but g_nextTag, g_reuses and Recorder::logFixed carry
 * over from test to test, so whoever switches logFixed off must switch it on again. The
 * EngineServiceTest cases build their own engines, since they check what is left once an engine
 * has gone, and two of them require that none is current when they begin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/content/Resources.h"
#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/core/Random.h"
#include "support/EngineTest.h"

using namespace Platform;

namespace {

std::vector<std::string> g_log;
// Recorder's member initializer reads this, as AddComponent<Recorder>() passes no arguments. It
// keeps its last value, so a recorder added without setting it takes the tag of the one before.
std::string g_nextTag = "r";

class Recorder : public Component {
public:
    std::string tag = g_nextTag; // set before AddComponent: Awake runs inside it
    // Both hooks run after their callback has logged itself, so whatever they cause appears behind
    // it: "a.Update" first, then "n.Awake".
    std::function<void(Recorder&)> onUpdate;
    // On an active object Awake has already run when AddComponent returns, so a hook set on the
    // returned pointer is in time only where waking is held back, as inside a ConstructionBatch.
    std::function<void(Recorder&)> onAwake;

protected:
    void Awake() override {
        g_log.push_back(tag + ".Awake");
        if (onAwake) onAwake(*this);
    }
    void OnEnable() override { g_log.push_back(tag + ".OnEnable"); }
    void Start() override { g_log.push_back(tag + ".Start"); }
    void FixedUpdate() override {
        if (logFixed) g_log.push_back(tag + ".FixedUpdate");
    }

public:
    // Static, so it silences every recorder at once. Tests that compare a whole log of 1/60 s
    // frames turn it off, because such a frame is shorter than the 0.02 s that gives exactly one
    // fixed step and may hold none.
    static inline bool logFixed = true;

protected:
    void Update() override {
        g_log.push_back(tag + ".Update");
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override { g_log.push_back(tag + ".LateUpdate"); }
    void OnDisable() override { g_log.push_back(tag + ".OnDisable"); }
    void OnDestroy() override { g_log.push_back(tag + ".OnDestroy"); }
    void OnApplicationPause(bool p) override { g_log.push_back(tag + (p ? ".Pause" : ".Resume")); }
    void OnApplicationQuit() override { g_log.push_back(tag + ".Quit"); }
};

// Passes the tag through g_nextTag and leaves it set there. The returned pointer is good only
// while the component lives; hold a Ref to ask about it after a Destroy.
Recorder* AddRecorder(GameObject* go, std::string tag) {
    g_nextTag = std::move(tag);
    return go->AddComponent<Recorder>();
}

class SceneTest : public TestSupport::EngineTest {
protected:
    void SetUp() override { g_log.clear(); }
    // Bound while the fixture is constructed, before SetUp runs, so the base class must already
    // have its engine by then.
    Scene& scene = engine.GetScene();
};

} // namespace

TEST_F(SceneTest, LifecycleRunsInEngineOrder) {
    GameObject* go = scene.CreateGameObject("a");
    AddRecorder(go, "a");
    // Awake and OnEnable run within AddComponent, while Start waits for the first frame and comes
    // ahead of that frame's fixed step.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    g_log.clear();
    engine.Step(0.02f); // exactly one fixed step
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));
    g_log.clear();
    // Pausing and resuming call the components directly; no Step is needed for the two entries to
    // appear.
    engine.SetPaused(true);
    engine.SetPaused(false);
    scene.Destroy(go);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.Pause", "a.Resume"}));
    engine.Step(1 / 60.f);
    // Only the last two entries are compared, so the check doesn't depend on what else this frame
    // logs before the object goes.
    EXPECT_EQ(g_log.back(), "a.OnDestroy");
    EXPECT_EQ(g_log[g_log.size() - 2], "a.OnDisable");
}

TEST_F(SceneTest, InactiveObjectsWakeWhenFirstActivatedAndDisabledComponentsSkipOnEnable) {
    GameObject* parent = scene.CreateGameObject("parent");
    parent->SetActive(false);
    GameObject* child = scene.CreateGameObject("child", &parent->GetTransform());
    auto* c = AddRecorder(child, "c");
    // The parent is inactive, so the recorder added to the child has not even had its Awake.
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(child->ActiveInHierarchy());
    // Disabled before its first activation, the component still gets Awake when the parent is
    // switched on, but OnEnable is held back until SetEnabled(true).
    c->SetEnabled(false);
    parent->SetActive(true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"c.Awake"}));
    c->SetEnabled(true);
    // Deactivating the parent reaches the child's enabled component as OnDisable, though the
    // child's own active flag was not touched.
    parent->SetActive(false);
    EXPECT_EQ(g_log, (std::vector<std::string>{"c.Awake", "c.OnEnable", "c.OnDisable"}));
}

TEST_F(SceneTest, DestroyIsDeferredToTheEndOfTheFrameAndHandlesReadAbsentAfterwards) {
    GameObject* root = scene.CreateGameObject("root");
    GameObject* child = scene.CreateGameObject("child", &root->GetTransform());
    auto* r = AddRecorder(child, "child");
    Ref<Recorder> ref(r);
    Ref<GameObject> rootRef(root);
    // Just the root is named; the child and its recorder go with it, which is why the object count
    // ends at 0.
    scene.Destroy(root);
    EXPECT_TRUE(ref); // still there until the frame ends
    engine.Step(1 / 60.f);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(rootRef);
    EXPECT_EQ(scene.ObjectCount(), 0u);
}

TEST_F(SceneTest, DelayedDestroyWaitsForGameTime) {
    GameObject* go = scene.CreateGameObject("a");
    Ref<GameObject> ref(go);
    scene.Destroy(go, 0.5f);
    // 29 frames make about 0.483 s, short of the 0.5 s delay. Two more follow, not one, because 30
    // float additions of 1/60 may end a hair below 0.5; 31 frames give about 0.517 s.
    for (int i = 0; i < 29; ++i) engine.Step(1 / 60.f);
    EXPECT_TRUE(ref);
    engine.Step(1 / 60.f);
    engine.Step(1 / 60.f);
    EXPECT_FALSE(ref);
}

TEST_F(SceneTest, ObjectsCreatedOrDestroyedDuringUpdateAreSafe) {
    GameObject* a = scene.CreateGameObject("a");
    GameObject* b = scene.CreateGameObject("b");
    auto* ra = AddRecorder(a, "a");
    AddRecorder(b, "b");
    // Uses up the Start calls of a and b, so that they don't show in the logs compared below.
    engine.Step(1 / 60.f);
    g_log.clear();
    Recorder::logFixed = false;
    ra->onUpdate = [&](Recorder& self) {
        self.onUpdate = nullptr;
        scene.Destroy(b);            // b is skipped from now on and gone at frame end
        GameObject* n = scene.CreateGameObject("n");
        AddRecorder(n, "n");          // wakes now, starts next frame
    };
    engine.Step(1 / 60.f);
    // No "b.Update" appears although b's turn would have come after a's in this same frame, and n
    // is awake but gets neither Start nor LateUpdate yet.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.Update", "n.Awake", "n.OnEnable", "a.LateUpdate", "b.OnDisable",
                                               "b.OnDestroy"}));
    g_log.clear();
    engine.Step(1 / 60.f);
    // Start of the newcomer comes before any Update of the frame; after that the objects take
    // turns in the order they joined, a before n.
    EXPECT_EQ(g_log, (std::vector<std::string>{"n.Start", "a.Update", "n.Update", "a.LateUpdate", "n.LateUpdate"}));
    Recorder::logFixed = true;
}

TEST_F(SceneTest, ConstructionBatchWakesTheWholeTreeAfterItIsBuilt) {
    GameObject* found = nullptr;
    {
        // Waking is held back until this goes out of scope, hence the inner braces: the log must
        // be empty inside them and full right after.
        Scene::ConstructionBatch batch(scene);
        GameObject* a = scene.CreateGameObject("a");
        auto* ra = AddRecorder(a, "a");
        // Depends on the batch twice: the hook can still be set after AddRecorder, and b, created
        // later than a, already exists when a's Awake looks for it.
        ra->onAwake = [&](Recorder&) { found = scene.Find("b"); };
        GameObject* b = scene.CreateGameObject("b");
        AddRecorder(b, "b");
        EXPECT_TRUE(g_log.empty());
    }
    // Waking goes object by object in creation order, each with Awake and OnEnable together, not
    // all Awakes first. So b can be found from a's Awake but has not had its own yet.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"}));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), "b");
}

TEST_F(SceneTest, FixedStepsCatchUpAtMostThreeTimesPerFrame) {
    GameObject* go = scene.CreateGameObject("a");
    AddRecorder(go, "a");
    engine.Step(0.25f); // deltaTime is clamped to 1/3 s, and catching up stops after 3 steps
    // 0.25 s lies below the clamp, so it is the limit of three that bites: with 0.02 s enough for
    // one fixed step, this frame has time for at least 12.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "a.FixedUpdate"), 3);
    g_log.clear();
    engine.Step(1 / 60.f);
    engine.Step(1 / 60.f);
    // The time not caught up is dropped. Had the nine or more missed steps been carried over,
    // these two frames would run three each, six in all.
    EXPECT_LE(std::count(g_log.begin(), g_log.end(), "a.FixedUpdate"), 2);
}

TEST_F(SceneTest, ShutdownRunsQuitThenDestroysEverything) {
    GameObject* go = scene.CreateGameObject("a");
    AddRecorder(go, "a");
    g_log.clear();
    // No frame has run, so there is no Start in the log, yet the object still gets the full
    // ending. Quit comes before the teardown, while the component is still enabled.
    engine.Shutdown();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.Quit", "a.OnDisable", "a.OnDestroy"}));
}

TEST_F(SceneTest, EventHandlersOfDestroyedComponentsAreSkipped) {
    Event<int> e;
    GameObject* go = scene.CreateGameObject("a");
    auto* r = AddRecorder(go, "a");
    int calls = 0;
    struct Counter : Component {
        int* calls = nullptr;
        void Hit(int) { ++*calls; }
    };
    // The event outlives this component, and nothing unsubscribes it: the subscription names the
    // component itself, which lets Raise tell that it has gone.
    auto* counter = go->AddComponent<Counter>();
    counter->calls = &calls;
    e.Subscribe(counter, &Counter::Hit);
    e.Raise(1);
    // Destroys the one component, not its object; the recorder beside it stays. The removal is
    // complete only at the end of the Step below.
    scene.Destroy(r->GetGameObject().GetComponent<Counter>());
    engine.Step(1 / 60.f);
    e.Raise(2); // the component is gone: no call, no crash
    EXPECT_EQ(calls, 1);
}

TEST_F(SceneTest, TransformHierarchyKeepsWorldPoseOnReparent) {
    GameObject* parent = scene.CreateGameObject("p");
    parent->GetTransform().SetPosition({1, 2, 3});
    parent->GetTransform().SetEulerAngles({0, 90, 0});
    GameObject* child = scene.CreateGameObject("c");
    child->GetTransform().SetPosition({1, 2, 4});
    // With one argument SetParent keeps the world pose and works out a new local one; the cached
    // pose test below passes false to keep the local pose instead.
    child->GetTransform().SetParent(&parent->GetTransform());
    const glm::vec3 p = child->GetTransform().Position();
    EXPECT_NEAR(p.x, 1, 1e-5);
    EXPECT_NEAR(p.z, 4, 1e-5);
    // The child stands one unit from the parent along world +Z. Seen from a parent turned by +90
    // that direction is its left, so the local position is (-1, 0, 0).
    const glm::vec3 local = child->GetTransform().LocalPosition();
    EXPECT_NEAR(local.x, -1, 1e-5); // a +90 yaw turns forward (+Z) to the right (+X)
    EXPECT_EQ(parent->GetTransform().Find("c"), &child->GetTransform());
    const glm::vec3 e = QuaternionFromEuler({10, 20, 30}) == glm::quat() ? glm::vec3() : EulerFromQuaternion(QuaternionFromEuler({10, 20, 30}));
    // The three angles go into a quaternion and come back. All are far from 90 degrees, where
    // Euler angles stop being unique and a round trip may return another set.
    EXPECT_NEAR(e.x, 10, 1e-3);
    EXPECT_NEAR(e.y, 20, 1e-3);
    EXPECT_NEAR(e.z, 30, 1e-3);
}

// The world pose a transform keeps between changes: each edit, here or above, is seen at once
// by the transforms below, as if the chain were walked again; the stamp tells that it changed.
TEST_F(SceneTest, CachedWorldPoseFollowsEveryChangeAboveIt) {
    struct Edit {
        const char* name;
        std::function<void(Transform& root, Transform& middle, Transform& leaf, Transform& other)> apply;
    };
    // Each row must move the leaf away from its starting world position, or the check that
    // Position() differs from before fails. The last row passes false, so the leaf keeps its local
    // (0, 0, 2) and lands at (-3, 1, 4).
    const Edit edits[] = {
        {"root moved", [](Transform& r, Transform&, Transform&, Transform&) { r.SetLocalPosition({4, 0, 0}); }},
        {"root turned", [](Transform& r, Transform&, Transform&, Transform&) { r.SetLocalEulerAngles({0, 90, 0}); }},
        {"root scaled", [](Transform& r, Transform&, Transform&, Transform&) { r.SetLocalScale({2, 2, 2}); }},
        {"middle rotated", [](Transform&, Transform& m, Transform&, Transform&) { m.Rotate({45, 0, 0}); }},
        {"middle placed in the world", [](Transform&, Transform& m, Transform&, Transform&) { m.SetPosition({0, 5, 0}); }},
        {"middle looks aside", [](Transform&, Transform& m, Transform&, Transform&) { m.LookAt({10, 0, 0}); }},
        {"leaf moved to another parent", [](Transform&, Transform&, Transform& l, Transform& o) { l.SetParent(&o, false); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        Transform& root = scene.CreateGameObject("root")->GetTransform();
        Transform& middle = scene.CreateGameObject("middle")->GetTransform();
        Transform& leaf = scene.CreateGameObject("leaf")->GetTransform();
        Transform& other = scene.CreateGameObject("other")->GetTransform();
        other.SetLocalPosition({-3, 1, 2});
        middle.SetParent(&root);
        leaf.SetParent(&middle);
        // Local positions are set after parenting, so they are exactly these numbers. With the
        // root at the origin, the leaf starts at (0, 1, 0) + (0, 0, 2) = (0, 1, 2).
        middle.SetLocalPosition({0, 1, 0});
        leaf.SetLocalPosition({0, 0, 2});
        leaf.SetLocalEulerAngles({10, 0, 0});
        // Read once: the cache holds this pose now.
        const glm::vec3 before = leaf.Position();
        const uint32_t stamp = leaf.PoseStamp();
        EXPECT_EQ(leaf.PoseStamp(), stamp); // reading changes nothing
        edit.apply(root, middle, leaf, other);
        // What walking the chain gives.
        glm::mat4 walked = leaf.LocalMatrix();
        glm::quat turned = leaf.LocalRotation();
        // Going up, each parent is multiplied on from the left, so a point passes through the
        // leaf's matrix first and the root's last. Rotations are gathered separately, since a
        // scaled matrix is no pure rotation.
        for (const Transform* t = leaf.Parent(); t; t = t->Parent()) {
            walked = t->LocalMatrix() * walked;
            turned = t->LocalRotation() * turned;
        }
        // Asked before any world pose is read again, so the stamp has to show the edit without a
        // Position() call to refresh it.
        EXPECT_NE(leaf.PoseStamp(), stamp);
        EXPECT_NE(leaf.Position(), before);
        // The fourth column of the matrix is its translation, here the world position of the leaf.
        const glm::vec3 expected(walked[3]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(leaf.Position()[i], expected[i], 1e-5f);
        const glm::quat r = leaf.Rotation();
        // A quaternion and its negative are the same rotation, so a dot product of -1 is as good a
        // match as 1.
        EXPECT_NEAR(std::abs(glm::dot(r, turned)), 1.0f, 1e-5f);
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(leaf.LocalToWorldMatrix()[c][k], walked[c][k], 1e-5f);
        // A transform beside the edited one keeps its stamp.
        if (&leaf.Root() != &other) {
            const uint32_t otherStamp = other.PoseStamp();
            root.SetLocalPosition(root.LocalPosition() + glm::vec3(1, 0, 0));
            EXPECT_EQ(other.PoseStamp(), otherStamp);
        }
        // Middle and leaf go with whichever of these two they hang below, and the Step finishes
        // the removal, so the next row starts with an empty scene.
        for (Transform* t : {&root, &other}) scene.Destroy(&t->GetGameObject());
        engine.Step(1 / 60.f);
    }
}

TEST_F(SceneTest, SystemsAddedDuringAPhaseJoinAfterIt) {
    struct Counter : EngineSystem {
        int frames = 0;
        void OnFrameStart() override { ++frames; }
    };
    struct Adder : EngineSystem {
        std::shared_ptr<Counter> counter = std::make_shared<Counter>();
        bool added = false;
        void OnFrameStart() override {
            // OnFrameStart comes again in the second frame, where the counter must not be added
            // once more.
            if (added) return;
            added = true;
            Engine::Get().AddSystem(counter);
            EXPECT_EQ(Engine::Get().FindSystem<Counter>(), counter.get()); // findable at once
        }
        int Order() const override { return -1; }
    };
    auto adder = std::make_shared<Adder>();
    engine.AddSystem(adder);
    engine.Step(1 / 60.f);
    // The counter joined in the middle of OnFrameStart, so it misses that phase in the first frame
    // and counts its first frame in the second: 0, then 1.
    EXPECT_EQ(adder->counter->frames, 0);
    engine.Step(1 / 60.f);
    EXPECT_EQ(adder->counter->frames, 1);
}

// Systems run in their table order whatever order they were added in; one of each type is kept
// per engine and found by its type.
TEST_F(SceneTest, SystemsRunInTheirOrderAndAreFoundByType) {
    struct Logged : EngineSystem {
        std::string name;
        int order = 0;
        void OnFrameStart() override { g_log.push_back(name); }
        int Order() const override { return order; }
    };
    // Late and Early are separate types because lookup goes by type; two Logged objects with
    // different names could not be told apart by it.
    struct Late final : Logged {
        Late() {
            name = "late";
            order = SystemOrder::Render;
        }
    };
    struct Early final : Logged {
        Early() {
            name = "early";
            order = SystemOrder::Input;
        }
    };
    EXPECT_EQ(engine.FindSystem<Late>(), nullptr); // looking adds nothing
    // System makes the instance on first use and returns the same one afterwards, while FindSystem
    // only looks. The free functions reach the current engine, which is the fixture's.
    Late& late = engine.System<Late>();
    EXPECT_EQ(&engine.System<Late>(), &late);
    EXPECT_EQ(FindSystem<Late>(), &late);
    Early& early = System<Early>();
    engine.AddSystem(std::make_shared<Early>()); // a second of a type runs, the first stays the found one
    EXPECT_EQ(engine.FindSystem<Early>(), &early);
    g_log.clear();
    engine.Step(1 / 60.f);
    // Late was added before both Early systems, yet it logs last.
    EXPECT_EQ(g_log, (std::vector<std::string>{"early", "early", "late"}));
}

TEST_F(SceneTest, ChildrenAddedAfterTheParentsDestroyGoWithIt) {
    GameObject* parent = scene.CreateGameObject("parent");
    // The parent is only marked here and can still take children until the frame ends. What goes
    // is the tree as it stands then, so both a child created under it and one moved in are
    // removed.
    scene.Destroy(parent);
    GameObject* late = scene.CreateGameObject("late", &parent->GetTransform());
    GameObject* moved = scene.CreateGameObject("moved");
    moved->GetTransform().SetParent(&parent->GetTransform());
    Ref<GameObject> lateRef(late), movedRef(moved);
    engine.Step(1 / 60.f);
    EXPECT_FALSE(lateRef);
    EXPECT_FALSE(movedRef);
    EXPECT_EQ(scene.ObjectCount(), 0u);
}

// ---- instances kept for re-use -------------------------------------------------------------------

namespace {
// SetUp doesn't reset this; a test that counts reuses has to zero it first.
int g_reuses = 0;
class Shot : public Recorder {
protected:
    void OnReuse() override { ++g_reuses; }
};
// The tests use its address as the key under which instances are kept, so its value plays no part.
const int kShotKey = 0;
} // namespace

TEST_F(SceneTest, AKeptInstanceComesBackAsANewOneWouldJoin) {
    GameObject* first = scene.CreateGameObject("first");
    AddRecorder(first, "first");
    GameObject* shot = scene.CreateGameObject("shot");
    shot->GetTransform().SetLocalPosition({1, 2, 3});
    // Set by hand because AddRecorder would add a plain Recorder, whose OnReuse is not counted.
    g_nextTag = "shot";
    shot->AddComponent<Shot>();
    GameObject* glow = scene.CreateGameObject("glow", &shot->GetTransform());
    Recorder* glowRecorder = AddRecorder(glow, "glow");
    // Fixes the state the instance returns to: position (1, 2, 3), scale 1, recorder enabled, glow
    // active. What is changed after this call must be undone by Reuse.
    scene.KeepForReuse(shot, &kShotKey);
    engine.Step(1 / 60.f);

    // What the run changed: the pose, an enabled flag, the active flag.
    shot->GetTransform().SetLocalPosition({9, 9, 9});
    glow->GetTransform().SetLocalScale({2, 2, 2});
    // With its recorder disabled and its object inactive, glow has had its OnDisable already, so
    // its destruction logs OnDestroy alone.
    glowRecorder->SetEnabled(false);
    glow->SetActive(false);
    const Ref<GameObject> oldShot(shot);
    const Ref<Recorder> oldGlow(glowRecorder);
    g_log.clear();
    scene.Destroy(shot);
    engine.Step(1 / 60.f);
    ASSERT_GE(g_log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(g_log.end() - 3, g_log.end()),
              (std::vector<std::string>{"shot.OnDisable", "shot.OnDestroy", "glow.OnDestroy"})); // as always
    EXPECT_FALSE(oldShot);
    EXPECT_FALSE(oldGlow);
    // The one object left is "first"; a kept instance is counted by KeptCount and not by
    // ObjectCount.
    EXPECT_EQ(scene.ObjectCount(), 1u);
    EXPECT_EQ(scene.KeptCount(&kShotKey), 1u);

    // Joins while the shot is away, to prove that the shot comes back behind it and not in its old
    // place.
    GameObject* later = scene.CreateGameObject("later");
    AddRecorder(later, "later");
    g_log.clear();
    g_reuses = 0;
    GameObject* again = scene.Reuse(&kShotKey);
    // The very same object returns, so the raw pointers shot, glow and glowRecorder can be used
    // again. Refs taken before the Destroy stay empty, and the object gets a new id, higher than
    // that of "later".
    ASSERT_EQ(again, shot);
    EXPECT_EQ(g_reuses, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"shot.Awake", "shot.OnEnable", "glow.Awake", "glow.OnEnable"}));
    EXPECT_FALSE(oldShot) << "handles to the last run stay gone";
    EXPECT_TRUE(Ref<GameObject>(again));
    EXPECT_GT(again->InstanceId(), later->InstanceId());
    EXPECT_EQ(again->GetTransform().LocalPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(glow->GetTransform().LocalScale(), glm::vec3(1));
    EXPECT_EQ(glow->GetTransform().Parent(), &again->GetTransform());
    EXPECT_TRUE(glow->ActiveInHierarchy());
    EXPECT_TRUE(glowRecorder->Enabled());
    EXPECT_EQ(scene.Objects().back().get(), glow);
    EXPECT_EQ(scene.KeptCount(&kShotKey), 0u);
    // Reuse takes the instance out of store; with none left it returns null instead of building
    // one, so the caller has to create its own.
    EXPECT_EQ(scene.Reuse(&kShotKey), nullptr);

    // Its callbacks run after those of everything that joined before it.
    g_log.clear();
    Recorder::logFixed = false;
    engine.Step(1 / 60.f);
    Recorder::logFixed = true;
    // The reused components get Start a second time, like new ones. "first" has no Start here, as
    // it had its own in the opening frame, whereas "later" has not run a frame before.
    EXPECT_EQ(g_log, (std::vector<std::string>{"later.Start", "shot.Start", "glow.Start", "first.Update", "later.Update", "shot.Update",
                                               "glow.Update", "first.LateUpdate", "later.LateUpdate", "shot.LateUpdate",
                                               "glow.LateUpdate"}));
    const auto found = scene.FindObjectsOfType<Recorder>();
    // The four are first, later, shot and glow: Shot counts as a Recorder because it derives from
    // it, and they are listed in joining order, which puts the shot at index 2.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2]->GetGameObject().Name(), "shot");
}

TEST_F(SceneTest, AnInstanceIsKeptOnlyWhenItGoesWhole) {
    struct Case {
        const char* what;
        std::function<void(GameObject& root, GameObject& member)> change;
    };
    const std::vector<Case> cases = {
        {"a member destroyed before", [&](GameObject&, GameObject& member) {
             scene.Destroy(&member);
             // Completes the member's removal, so that the root is already short of it when its
             // own Destroy comes.
             engine.Step(1 / 60.f);
         }},
        {"a member moved out", [&](GameObject&, GameObject& member) { member.GetTransform().SetParent(nullptr); }},
        {"a component added", [&](GameObject& root, GameObject&) { AddRecorder(&root, "extra"); }},
    };
    for (const Case& c : cases) {
        GameObject* root = scene.CreateGameObject("root");
        GameObject* member = scene.CreateGameObject("member", &root->GetTransform());
        AddRecorder(member, "member");
        // The same key serves every row, so an instance wrongly kept in one would show up in the
        // counts of the next.
        scene.KeepForReuse(root, &kShotKey);
        c.change(*root, *member);
        scene.Destroy(root);
        engine.Step(1 / 60.f);
        EXPECT_EQ(scene.KeptCount(&kShotKey), 0u) << c.what;
        // Whatever is left is a plain object now and goes as one.
        scene.UnloadNonPersistent();
        // The member that was moved out is still alive up to here, as it no longer hung below the
        // root. It must go in this frame without being kept by itself.
        engine.Step(1 / 60.f);
        EXPECT_EQ(scene.ObjectCount(), 0u) << c.what;
        EXPECT_EQ(scene.KeptCount(&kShotKey), 0u) << c.what;
    }
}

TEST_F(SceneTest, ObjectsHangingBelowAKeptInstanceGoTheirOwnWay) {
    GameObject* shot = scene.CreateGameObject("shot");
    scene.KeepForReuse(shot, &kShotKey);
    // Created after KeepForReuse, so it is destroyed along with the shot. Unlike a component added
    // to a member, it doesn't stop the shot from being kept, and the shot returns without it.
    GameObject* trail = scene.CreateGameObject("trail", &shot->GetTransform()); // not part of it
    const Ref<GameObject> trailRef(trail);
    scene.Destroy(shot);
    engine.Step(1 / 60.f);
    EXPECT_FALSE(trailRef);
    EXPECT_EQ(scene.KeptCount(&kShotKey), 1u);
    GameObject* again = scene.Reuse(&kShotKey);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetTransform().ChildCount(), 0u);
    EXPECT_EQ(scene.ObjectCount(), 1u);
    // Kept instances go with the scene at shutdown.
    scene.Destroy(again);
    engine.Step(1 / 60.f);
    // Kept again without a second KeepForReuse: the instance holds on to its key through Destroy
    // and Reuse.
    EXPECT_EQ(scene.KeptCount(&kShotKey), 1u);
}

namespace {
// A service that records its birth and death, and reaches an older service as it dies.
struct Tally {
    int value = 0;
};
std::vector<std::string> g_serviceLog;
struct Older {
    Older() { g_serviceLog.push_back("older made"); }
    ~Older() { g_serviceLog.push_back("older gone"); }
};
struct Newer {
    Newer() {
        // Asking for Older first means it is complete before Newer is, and so is destroyed after
        // it.
        Service<Older>();
        g_serviceLog.push_back("newer made");
    }
    // Uses FindService, which makes nothing, so an Older that had already gone would show in the
    // log instead of being created anew during teardown.
    ~Newer() { g_serviceLog.push_back(FindService<Older>() ? "newer gone, older still there" : "newer gone alone"); }
};
} // namespace

TEST(EngineServiceTest, AServiceIsMadeOnFirstUseAndLivesForOneEngine) {
    {
        Engine engine;
        EXPECT_EQ(engine.FindService<Tally>(), nullptr); // looking makes nothing
        // The free Service goes to the engine now running, so it returns the same object as
        // engine.Service.
        Tally& tally = Service<Tally>();
        EXPECT_EQ(&engine.Service<Tally>(), &tally);
        EXPECT_EQ(FindService<Tally>(), &tally);
        tally.value = 7;
    }
    EXPECT_EQ(FindService<Tally>(), nullptr); // no engine runs
    Engine next;
    EXPECT_EQ(next.FindService<Tally>(), nullptr);
    EXPECT_EQ(Service<Tally>().value, 0); // the next run starts clean
}

TEST(EngineServiceTest, ServicesAreDestroyedWithTheEngineNewestFirst) {
    g_serviceLog.clear();
    {
        Engine engine;
        Service<Newer>();
    }
    // Newer was asked for first but finished second, since its constructor made Older on the way.
    // Destruction reverses the order of completion, not that of the requests.
    EXPECT_EQ(g_serviceLog,
              (std::vector<std::string>{"older made", "newer made", "newer gone, older still there", "older gone"}));
}

TEST(EngineServiceTest, AServiceMadeWhileNoEngineRunsJoinsTheNextEngineAndDiesWithIt) {
    ASSERT_EQ(Engine::Current(), nullptr);
    // With no engine to own it, the service waits and is taken over by the next engine built,
    // value included. From then on it shares that engine's life.
    Service<Tally>().value = 3; // a static facade set up before the run
    {
        Engine engine;
        ASSERT_NE(engine.FindService<Tally>(), nullptr);
        EXPECT_EQ(Service<Tally>().value, 3);
    }
    EXPECT_EQ(FindService<Tally>(), nullptr);
}

// What the static classes hold for a run (the clock, the exit code, the draws, the assets folder)
// is the engine's: one engine's run leaves nothing behind for the next.
TEST(EngineServiceTest, TheClockTheExitCodeTheDrawsAndTheAssetsFolderAreOneEnginesOwn) {
    ASSERT_EQ(Engine::Current(), nullptr);
    uint64_t firstDraw = 0;
    {
        Engine engine(EngineOptions{.seed = 5});
        firstDraw = Random::NextBits();
        Time::SetTimeScale(0.5f);
        // At half speed 0.1 s of frame time adds 0.05 s of game time.
        engine.Step(0.1f);
        Application::ReportContentError("Levels/Level_x.json: broken");
        Resources::SetRoot("/tmp/roofshot-assets-of-one-run");
        EXPECT_EQ(Time::FrameCount(), 1);
        EXPECT_FLOAT_EQ(Time::GameTime(), 0.05f);
        // The content error reported above is what turns the exit code from 0 into 2.
        EXPECT_EQ(Application::ExitCode(), 2);
        EXPECT_EQ(Resources::Root(), std::filesystem::path("/tmp/roofshot-assets-of-one-run"));
    }
    // With no engine the facades read as a run that has not started, and make nothing.
    EXPECT_EQ(Time::FrameCount(), 0);
    EXPECT_EQ(Time::TimeScale(), 1.0f);
    EXPECT_EQ(Application::ExitCode(), 0);
    EXPECT_TRUE(Application::LastContentError().empty());
    EXPECT_TRUE(Resources::Root().empty());
    // Must come after the reads above: it proves that asking the facades without an engine left no
    // service waiting for the next one.
    EXPECT_TRUE(Engine::Idle().Empty());

    Engine next(EngineOptions{.seed = 5});
    EXPECT_EQ(Random::NextBits(), firstDraw); // the same seed draws the same again
    EXPECT_EQ(Time::FrameCount(), 0);
    EXPECT_EQ(Time::GameTime(), 0.0f);
    EXPECT_EQ(Time::TimeScale(), 1.0f);
    EXPECT_EQ(Application::ExitCode(), 0);
    EXPECT_TRUE(Resources::Root().empty());
    next.Step(0.1f);
    // The full 0.1 s counts this time; a time scale left over from the first engine would give
    // 0.05.
    EXPECT_FLOAT_EQ(Time::GameTime(), 0.1f);
}
