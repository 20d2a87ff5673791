#pragma once
// The driving fixture level (tests/data/gameplay/driving/Levels/DriveTrack.json), loaded into a
// fresh engine and stepped at 60 frames per second: a straight 300-unit track with a ramp end at
// z = 40 over a floor, a platform landing at z = 80, the drift trigger at z = 150 and score
// platforms x2 / x3 / x5 at z = 172..200 along the drift path.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "game/GameComponents.h"
#include "game/flow/FastShooterLevelBehaviour.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/CarDriftBehaviour.h"
#include "game/gameplay/DrivingComponents.h"
#include "game/gameplay/InputController.h"
#include "game/gameplay/PhaseController.h"
#include "game/ui/TutorialController.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/os/Preferences.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "support/EngineTest.h"

namespace DrivingTest {

class DrivingScene : public TestSupport::EngineTest {
protected:
    void SetUp() override { Load(); }
    // A fresh engine with the level loaded (again).
    void Load() {
        level = nullptr;
        RestartEngine();
        Game::RegisterGameComponents();
        Platform::RegisterPhysicsComponents();
        Game::RegisterDrivingComponents();
        Platform::Resources::SetRoot(std::string(ROOFSHOT_TEST_DATA) + "/gameplay/driving");
        auto roots = Platform::Resources::LoadSceneFile("Levels/DriveTrack");
        ASSERT_TRUE(roots) << roots.Error().ToString();
        ASSERT_EQ(roots.Value().size(), 1u);
        level = roots.Value()[0];
        phase = level->GetComponent<Game::Scripts::Controllers::PhaseController>();
        levelBehaviour = level->GetComponent<Game::Scripts::Behaviours::FastShooterLevelBehaviour>();
        car = phase->Car.Get();
        drift = phase->CarDriftBehaviour.Get();
        ASSERT_TRUE(car && drift && levelBehaviour);
        // Input events land on the gesture controller of the scene.
        engine.GetScene().CreateGameObject("Input")->AddComponent<Game::Scripts::Controllers::InputController>();
    }

    void Press() {
        Platform::Input::SimulateDown({360, 900});
        StepFrames(1);
    }
    void Release() {
        Platform::Input::SimulateUp({360, 900});
        StepFrames(1);
    }
    void Tap() {
        Press();
        Release();
    }
    // The scene's tutorial controller (made on first use) with a tutorial of kind T for `type`:
    // a hand and a text, hidden until played.
    template <class T>
    T* AddTutorial(Game::Scripts::Tutorials::TutorialType type) {
        auto* tutorials = engine.GetScene().FindObjectOfType<Game::Scripts::Controllers::TutorialController>();
        if (!tutorials) tutorials = engine.GetScene().CreateGameObject("Tutorials")->AddComponent<Game::Scripts::Controllers::TutorialController>();
        auto* go = engine.GetScene().CreateGameObject("Tutorial", &tutorials->GetTransform());
        auto* t = go->AddComponent<T>();
        t->HandImage = engine.GetScene().CreateGameObject("Hand", &go->GetTransform())->AddComponent<Platform::UI::RectTransform>();
        t->Text = engine.GetScene().CreateGameObject("Text", &go->GetTransform())->AddComponent<Platform::UI::Text>();
        go->SetActive(false);
        tutorials->_tutorialDictionary.Add(type, t);
        return t;
    }
    // Steps until `done` or the frame budget runs out; returns whether it held.
    bool FramesUntil(const std::function<bool()>& done, int budget = 60 * 30) { return StepFramesUntil(done, budget).has_value(); }
    float CarZ() const { return car->GetTransform().Position().z; }
    Platform::GameObject* Find(const char* path) const {
        Platform::Transform* t = level->GetTransform().Find(path);
        return t ? &t->GetGameObject() : nullptr;
    }
    bool Active(const char* path) const {
        auto* go = Find(path);
        return go && go->ActiveSelf();
    }

    Platform::GameObject* level = nullptr;
    Game::Scripts::Controllers::PhaseController* phase = nullptr;
    Game::Scripts::Behaviours::FastShooterLevelBehaviour* levelBehaviour = nullptr;
    Game::Scripts::Behaviours::CarBehaviour* car = nullptr;
    Game::Scripts::Behaviours::CarDriftBehaviour* drift = nullptr;
};

} // namespace DrivingTest
