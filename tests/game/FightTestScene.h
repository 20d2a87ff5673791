/*
 * Builds the fight by hand and wires it before anything runs: the player and the level object stay
 * inactive until their fields are set, then one frame is stepped. A test calls Land to make the
 * enemies on the platform active, deals damage, and reads the result from feedback, shooterCam or
 * Pulses. A test that restarts the engine must clear enemies and run SetUp again, since the
 * pointers lead into the old scene.
 */
#pragma once
// A platform with two enemies, the player in its car, the shooter camera and the level object that
// carries the phase controller, the enemy manager and the fight's feedback, in a fresh engine with
// the player's stats in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/flow/PlayerData.h"
#include "game/gameplay/EnemyBehaviour.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/FightFeedbackBehaviour.h"
#include "game/gameplay/InputController.h"
#include "game/gameplay/PhaseController.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/VirtualCamera.h"
#include "platform/os/Haptics.h"
#include "platform/os/Preferences.h"
#include "platform/physics/BoxCollider.h"
#include "stats/PlayerStats.h"
#include "support/EngineTest.h"

namespace FightTest {

class FightScene : public TestSupport::EngineTest {
protected:
    void SetUp() override {
        // Comes before the stats are initialized, so that they start from the in-memory
        // preferences.
        Platform::Preferences::Use(nullptr);
        Plugins::TovStats::PlayerStats::Initialize(Game::Scripts::Models::PlayerData::Stats());
        auto& scene = engine.GetScene();
        auto* cam = scene.CreateGameObject("Main Camera");
        cam->SetTag("MainCamera");
        cam->AddComponent<Platform::Camera>();
        scene.CreateGameObject("Input")->AddComponent<Game::Scripts::Controllers::InputController>();
        shooterCam = scene.CreateGameObject("ShooterCam")->AddComponent<Platform::VirtualCamera>();

        Platform::GameObject* playerObject = Inactive("Player");
        player = playerObject->AddComponent<Game::Scripts::Behaviours::PlayerBehaviour>();
        // Set while the object is inactive, so the player becomes active with 20 health already in
        // place.
        player->_hp = 20;
        playerObject->SetActive(true);

        platform = scene.CreateGameObject("Platform")->AddComponent<Platform::BoxCollider>();
        platform->GetTransform().SetPosition({0, 0, 10});
        // Centred at z = 10, the box spans x from -5 to 5 and z from 5 to 15, so the enemies at x
        // = -2 and 2 both stand on it.
        platform->size = {10, 4, 10};
        for (float x : {-2.0f, 2.0f}) {
            auto* go = scene.CreateGameObject("Enemy");
            go->GetTransform().SetPosition({x, 0, 10});
            auto* e = go->AddComponent<Game::Scripts::Behaviours::EnemyBehaviour>();
            e->_hp = 3;
            // These enemies have no peek point to step out to, so they fight from where they
            // stand.
            e->_useCover = false;
            enemies.push_back(e);
        }

        Platform::GameObject* level = Inactive("Level");
        auto* phase = level->AddComponent<Game::Scripts::Controllers::PhaseController>();
        phase->Player = player;
        phase->_shooterCam = shooterCam;
        manager = level->AddComponent<Game::Scripts::Managers::EnemyManager>();
        manager->_platformBounds = {platform};
        for (Game::Scripts::Behaviours::EnemyBehaviour* e : enemies) manager->_enemies.push_back(e);
        feedback = level->AddComponent<Game::Scripts::Behaviours::FightFeedbackBehaviour>();
        level->SetActive(true);
        StepFrames(1);
    }
    // Preferences are static and not part of the engine, so they are reset here as well.
    void TearDown() override { Platform::Preferences::Use(nullptr); }

    // The caller adds and fills the components, then has to call SetActive(true) itself.
    Platform::GameObject* Inactive(const char* name) {
        Platform::GameObject* go = engine.GetScene().CreateGameObject(name);
        go->SetActive(false);
        return go;
    }
    // The car lands: the platform's enemies fight.
    void Land() { ASSERT_NE(manager->GetCurrentEnemies(platform), nullptr); }
    std::vector<int32_t> Pulses() const {
        const auto recorded = Platform::Haptics::Recorded();
        return {recorded.begin(), recorded.end()};
    }

    Platform::VirtualCamera* shooterCam = nullptr;
    Game::Scripts::Behaviours::PlayerBehaviour* player = nullptr;
    Platform::BoxCollider* platform = nullptr;
    // In the order they were made: index 0 stands at x = -2, index 1 at x = 2.
    std::vector<Game::Scripts::Behaviours::EnemyBehaviour*> enemies;
    Game::Scripts::Managers::EnemyManager* manager = nullptr;
    Game::Scripts::Behaviours::FightFeedbackBehaviour* feedback = nullptr;
};

} // namespace FightTest
