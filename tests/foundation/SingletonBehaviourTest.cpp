/*
 * Tests a component meant to exist once per scene and reached through a static accessor. The first
 * copy wins and has OnAwake run once, while a later copy takes its whole game object down with it.
 * Construction batches let several objects be set up before their creation callbacks run, which is
 * what makes the order of creation and lookup testable.
 */
#include <gtest/gtest.h>

#include "foundation/SingletonBehaviour.h"
#include "platform/core/EngineLog.h"
#include "support/EngineTest.h"

namespace Demo::Controllers {

class Hub : public KavroUtils::SingletonBehaviour<Hub> {
public:
    int awakened = 0;

protected:
    // Counted rather than flagged, so that a second run of the set-up would show.
    void OnAwake() override { ++awakened; }
};

// Reads Hub::Instance from its own creation callback.
class EarlyReader : public Platform::Component {
public:
    Hub* seen = nullptr;

protected:
    void Awake() override { seen = Hub::Instance(); }
};

} // namespace Demo::Controllers

using Demo::Controllers::EarlyReader;
using Demo::Controllers::Hub;

class SingletonBehaviourTest : public TestSupport::EngineTest {
protected:
    Platform::Scene& scene = engine.GetScene();
    Platform::EngineLog::Capture capture;
};

TEST_F(SingletonBehaviourTest, SecondCopyDestroysItsWholeObjectSilently) {
    // Declared outside the block because the batch ends with it, and the pointers are needed
    // afterwards.
    Hub* first;
    Platform::GameObject* second;
    {
        Platform::Scene::ConstructionBatch batch(scene);
        first = scene.CreateGameObject("first")->AddComponent<Hub>();
        second = scene.CreateGameObject("second");
        second->AddComponent<Hub>();
    }
    // A Ref tests false once its object is gone, whereas the raw pointer could not be checked
    // after the step.
    Platform::Ref<Platform::GameObject> secondRef(second);
    engine.Step(1 / 60.f);
    EXPECT_FALSE(secondRef);
    EXPECT_EQ(Hub::Instance(), first);
    EXPECT_EQ(first->awakened, 1);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(SingletonBehaviourTest, EarlyReadFindsTheComponentAndItsCreationDoesNothingMore) {
    EarlyReader* reader;
    Hub* hub;
    {
        Platform::Scene::ConstructionBatch batch(scene);
        reader = scene.CreateGameObject("reader")->AddComponent<EarlyReader>();
        // Added after the reader, yet the reader's Awake finds it, since the callbacks wait for
        // the batch to close. The count of 1 shows that the hub's own creation does not repeat the
        // set-up.
        hub = scene.CreateGameObject("hub")->AddComponent<Hub>();
    }
    EXPECT_EQ(reader->seen, hub);
    EXPECT_EQ(hub->awakened, 1);
}

TEST_F(SingletonBehaviourTest, MissingInstanceLogsOnEveryFailedLookupAndADestroyedOneIsAbsent) {
    EXPECT_EQ(Hub::Instance(), nullptr);
    EXPECT_EQ(Hub::Instance(), nullptr);
    const std::string line = "An instance of Demo::Controllers::Hub is needed in the scene, but there is none.";
    // The same line twice: a failed lookup is not remembered, and each one reports again.
    EXPECT_EQ(capture.On(Platform::LogChannel::Error), (std::vector<std::string>{line, line}));

    Hub* hub = scene.CreateGameObject("hub")->AddComponent<Hub>();
    EXPECT_EQ(Hub::Instance(), hub);
    scene.Destroy(&hub->GetGameObject());
    engine.Step(1 / 60.f);
    // Drops the two errors from above, so that the final check covers only the replacement hub.
    capture.Clear();
    // The destroyed hub no longer counts as the first copy, so this one is accepted and set up
    // instead of being removed as a duplicate.
    Hub* again = scene.CreateGameObject("again")->AddComponent<Hub>();
    EXPECT_EQ(Hub::Instance(), again);
    EXPECT_EQ(again->awakened, 1);
    EXPECT_TRUE(capture.Lines().empty());
}
