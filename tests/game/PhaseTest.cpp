/*
 * Checks how control passes between driving, shooting, drifting and crushing, judged by the phase
 * value, the enabled car components and the active camera. Some tests change the phase directly,
 * while others land the car on the platform and let the events do it. Landing and coming to rest
 * are separate moments: a fight is prepared at the landing, but the phase becomes Shooting only
 * when the car has stopped. Several tests therefore act in the gap between the two. The second
 * fixture adds a player and enemies, so that the chain from landing over the last death back to
 * driving runs as a whole.
 */
#include <gtest/gtest.h>

#include "DrivingTestScene.h"
#include "game/gameplay/EnemyManager.h"
#include "game/gameplay/PlayerBehaviour.h"
#include "game/ui/ReleaseTutorial.h"
#include "game/ui/TapAndHoldTutorial.h"
#include "platform/core/EngineLog.h"
#include "platform/graphics/ParticleSystem.h"

using namespace Game::Scripts;
using Controllers::Phase;
using Behaviours::CarBehaviour;

namespace {

class PhaseTest : public DrivingTest::DrivingScene {
protected:
    bool Cam(const char* name) { return Active(name); }
    // Drives to the platform landing with a jump at top speed and waits until the car rests.
    void LandOnThePlatform() {
        // Returns as soon as the phase has a current platform, when the car may still be braking;
        // callers that need it at rest wait for IsTakeoff to turn false. The finger stays down, so
        // a test must Release before a new Press counts.
        Press();
        ASSERT_TRUE(FramesUntil([&] { return car->IsTakeoff(); }));
        ASSERT_TRUE(FramesUntil([&] { return static_cast<bool>(phase->CurrentPlatform); }));
    }
};

} // namespace

TEST_F(PhaseTest, StartsMovingWithTheCarReady) {
    EXPECT_EQ(phase->GamePhase, Phase::Moving);
    EXPECT_TRUE(car->DrivingEnabled());
    EXPECT_FALSE(car->IsPressed());
    EXPECT_FALSE(car->IsTakeoff());
    EXPECT_TRUE(Cam("FollowerCam"));
    EXPECT_FALSE(Cam("ShooterCam"));
}

TEST_F(PhaseTest, TransitionTableSwitchesCamerasAndTheCar) {
    phase->ChangePhase(Phase::Shooting);
    EXPECT_EQ(phase->GamePhase, Phase::Shooting);
    EXPECT_FALSE(car->DrivingEnabled());
    EXPECT_FALSE(Cam("FollowerCam"));
    EXPECT_TRUE(Cam("ShooterCam"));

    // Shooting again: nothing changes.
    car->_exhaustParticles->Play();
    phase->ChangePhase(Phase::Shooting);
    EXPECT_TRUE(Cam("ShooterCam"));
    EXPECT_TRUE(car->_exhaustParticles->IsPlaying()) << "the car was not stopped again";

    phase->ChangePhase(Phase::Moving);
    EXPECT_EQ(phase->GamePhase, Phase::Moving);
    EXPECT_TRUE(car->DrivingEnabled());
    // The car is ready again but does not roll by itself; it waits for a press.
    EXPECT_FALSE(car->IsPressed());
    EXPECT_TRUE(Cam("FollowerCam"));
    EXPECT_FALSE(Cam("ShooterCam"));

    phase->ChangePhase(Phase::Drifting);
    // Drifting hands over from one component to the other: the driving component is disabled, not
    // merely held, and the drift component takes its place.
    EXPECT_FALSE(car->Enabled());
    EXPECT_TRUE(drift->Enabled());
    EXPECT_TRUE(Cam("FollowerCam")) << "not a crush level";
    EXPECT_FALSE(Cam("CrushCam"));

    // Drifting is final: a later Moving only records the phase.
    phase->ChangePhase(Phase::Moving);
    EXPECT_EQ(phase->GamePhase, Phase::Moving);
    EXPECT_FALSE(car->Enabled());
    EXPECT_TRUE(drift->Enabled());
}

TEST_F(PhaseTest, ACrushLevelDriftsUnderTheCrushCamera) {
    // Set before the change, since the camera is chosen on entering Drifting.
    phase->_crushLevel = true;
    phase->ChangePhase(Phase::Drifting);
    EXPECT_TRUE(Cam("CrushCam"));
    EXPECT_FALSE(Cam("FollowerCam"));
    EXPECT_FALSE(Cam("ShooterCam"));
}

TEST_F(PhaseTest, CrushingStopsAndDisablesTheCarOnly) {
    car->_exhaustParticles->Play();
    phase->ChangePhase(Phase::Crushing);
    EXPECT_EQ(phase->GamePhase, Phase::Crushing);
    EXPECT_FALSE(car->Enabled());
    EXPECT_FALSE(car->_exhaustParticles->IsPlaying());
    // Unlike Drifting, Crushing does not start the drift component and leaves the camera where it
    // was.
    EXPECT_FALSE(drift->Enabled());
    EXPECT_TRUE(Cam("FollowerCam"));
}

TEST_F(PhaseTest, APlatformClearedInTheShootingPhaseLetsTheCarDriveOn) {
    phase->ChangePhase(Phase::Shooting);
    // The signal is called directly, without any enemies, so the change back to Moving depends on
    // it alone.
    phase->OnCurrentEnemiesCleared();
    EXPECT_EQ(phase->GamePhase, Phase::Moving);
    EXPECT_TRUE(car->DrivingEnabled());
    EXPECT_TRUE(Cam("FollowerCam"));
}

TEST_F(PhaseTest, APlatformClearedWhileTheCarIsStillBrakingNeverStartsAFight) {
    LandOnThePlatform();
    // A precondition of the test: had the car already stopped, the signal would arrive in the
    // Shooting phase and take the ordinary path.
    ASSERT_GT(car->MoveSpeed(), 0.0f) << "still braking";
    // The phase is still Moving here, so there is no fight to end yet. The signal is remembered
    // instead, and the coming stop uses it up rather than switching to Shooting.
    phase->OnCurrentEnemiesCleared();
    EXPECT_EQ(phase->GamePhase, Phase::Moving);
    ASSERT_TRUE(FramesUntil([&] { return !car->IsTakeoff(); }, 120)) << "the car came to rest";
    EXPECT_EQ(phase->GamePhase, Phase::Moving) << "its stop did not switch to Shooting";
    EXPECT_TRUE(car->DrivingEnabled());
    EXPECT_TRUE(Cam("FollowerCam"));
    EXPECT_FALSE(Cam("ShooterCam"));
    EXPECT_FALSE(phase->PlatformClearedEarly()) << "used up by that stop";

    // The next press drives on.
    Release();
    Press();
    const float z = CarZ();
    StepSeconds(0.5f);
    EXPECT_GT(CarZ(), z + 1.0f);
}

TEST_F(PhaseTest, ALateClearSignalFromAnUnlistedPhaseIsIgnored) {
    phase->ChangePhase(Phase::Drifting);
    // Drifting neither reacts to the signal nor remembers it; otherwise a later stop could consume
    // a clear that does not belong to it.
    phase->OnCurrentEnemiesCleared();
    EXPECT_EQ(phase->GamePhase, Phase::Drifting);
    EXPECT_FALSE(phase->PlatformClearedEarly());
}

namespace {

using Behaviours::EnemyBehaviour;
using Behaviours::PlayerBehaviour;
using Managers::EnemyManager;

// The fixture level plus a player in the car and enemies on the platform landing (z = 79..81).
class FightTest : public PhaseTest {
protected:
    // Call this before the car lands, because the landing is what looks up the platform and its
    // enemies. Without listPlatform the manager does not know the platform's bounds and cannot
    // match the landing to them.
    void AddFight(std::vector<glm::vec3> enemyPositions, bool listPlatform = true) {
        auto& scene = engine.GetScene();
        // The player is a child of the car and so rides along to the platform.
        player = scene.CreateGameObject("Player", &car->GetTransform())->AddComponent<PlayerBehaviour>();
        player->_follower = &scene.CreateGameObject("Follower")->GetTransform();
        player->_hp = 10;
        phase->Player = player;
        levelBehaviour->_player = player;
        manager = level->AddComponent<EnemyManager>();
        if (listPlatform) manager->_platformBounds.push_back(Find("PlatformLanding")->GetComponent<Platform::Collider>());
        for (const glm::vec3& at : enemyPositions) {
            auto* go = scene.CreateGameObject("Enemy", &level->GetTransform());
            go->GetTransform().SetPosition(at);
            auto* enemy = go->AddComponent<EnemyBehaviour>();
            enemy->_useCover = false;
            enemy->_hp = 5;
            // Each enemy goes into the fixture's list and the manager's in the same order, so an
            // index in a test also tells the order in which targets are chosen.
            enemies.push_back(enemy);
            manager->_enemies.push_back(enemy);
        }
        manager->CurrentEnemiesCleared.Subscribe([this] { ++cleared; });
        // Comes last, when the level already has its player and manager.
        levelBehaviour->Initialize(nullptr);
    }

    PlayerBehaviour* player = nullptr;
    EnemyManager* manager = nullptr;
    std::vector<EnemyBehaviour*> enemies;
    int cleared = 0;
    Platform::EngineLog::Capture log;
};

} // namespace

TEST_F(FightTest, LandingArmsThePlayerAndTheLastDeathLetsTheCarDriveOn) {
    AddFight({{3, 0, 80}, {-3, 0, 80}, {0, 0, 120}}); // the third stands elsewhere
    LandOnThePlatform();
    EXPECT_TRUE(enemies[0]->IsActivated());
    EXPECT_TRUE(enemies[1]->IsActivated());
    EXPECT_FALSE(enemies[2]->IsActivated()) << "outside the platform's bounds";
    ASSERT_TRUE(player->_targetEnemies);
    // Comparing shared pointers compares the addresses: player and manager hold the same list, not
    // two equal copies, so a death changes it for both.
    EXPECT_EQ(player->_targetEnemies, manager->CurrentlyActiveEnemies()) << "one shared list";
    EXPECT_EQ(player->_targetEnemies->size(), 2u);
    EXPECT_TRUE(player->InputSubscribed()) << "armed before the car stands still";
    EXPECT_TRUE(Cam("ShooterCam")) << "the fight is framed from the landing on";
    EXPECT_FALSE(Cam("FollowerCam"));

    ASSERT_TRUE(FramesUntil([&] { return phase->GamePhase == Phase::Shooting; }, 120));
    EXPECT_FALSE(car->DrivingEnabled());
    EXPECT_TRUE(Cam("ShooterCam"));

    // A press aims at the first enemy in list order; the second follows when it dies.
    Release();
    Press();
    EXPECT_EQ(player->TargetEnemy(), enemies[0]);
    // Drawing the gun takes 0.3 s, so the two steps of 0.2 s fall on either side of it.
    StepSeconds(0.2f);
    EXPECT_FALSE(player->CanShoot()) << "still drawing";
    StepSeconds(0.2f);
    EXPECT_TRUE(player->CanShoot());
    // Far more damage than the 5 hit points, to show that they stop at zero. The new target is set
    // within this very call, before another frame.
    enemies[0]->ApplyDamage(99, {});
    EXPECT_EQ(enemies[0]->Hp(), 0);
    EXPECT_EQ(player->TargetEnemy(), enemies[1]);
    EXPECT_EQ(phase->GamePhase, Phase::Shooting);
    // Two enemies are active. If a second hit on the dead one counted as another death, the
    // platform would be cleared while enemies[1] still lives.
    enemies[0]->ApplyDamage(1, {}); // hit again before it disappears
    EXPECT_EQ(cleared, 0);

    // Exactly the remaining hit points. The clear signal, the phase change and the disarming all
    // happen inside this call, so no frame is stepped before the checks.
    enemies[1]->ApplyDamage(5, {});
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(phase->GamePhase, Phase::Moving);
    EXPECT_FALSE(player->InputSubscribed()) << "back in the car";
    EXPECT_TRUE(car->DrivingEnabled());
    EXPECT_TRUE(Cam("FollowerCam"));
    enemies[1]->ApplyDamage(5, {});
    EXPECT_EQ(cleared, 1) << "cleared exactly once";

    Release();
    Press();
    const float z = CarZ();
    StepSeconds(0.5f);
    EXPECT_GT(CarZ(), z + 1.0f) << "drives on";
}

TEST_F(FightTest, EnemiesKilledWhileTheCarBrakesLeaveNoFightBehind) {
    AddFight({{3, 0, 80}});
    LandOnThePlatform();
    ASSERT_GT(car->MoveSpeed(), 0.0f);
    EXPECT_TRUE(Cam("ShooterCam"));
    // The only enemy dies between landing and stop, so the clear comes early. The camera returns
    // at once, and the later stop must not bring the fight back.
    enemies[0]->ApplyDamage(5, {});
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(Cam("FollowerCam")) << "nobody left to frame: back behind the car";
    EXPECT_FALSE(Cam("ShooterCam"));
    ASSERT_TRUE(FramesUntil([&] { return !car->IsTakeoff(); }, 120));
    EXPECT_EQ(phase->GamePhase, Phase::Moving);
    EXPECT_FALSE(player->InputSubscribed());
    EXPECT_TRUE(car->DrivingEnabled());
    EXPECT_FALSE(Cam("ShooterCam"));
    EXPECT_TRUE(Cam("FollowerCam"));
}

TEST_F(FightTest, AnUnknownOrEmptyPlatformIsLoggedAndSkipped) {
    struct Case {
        const char* name;
        bool listed;
        std::vector<glm::vec3> enemies;
        bool logged;
    };
    // The first platform is missing from the manager's list, which is worth a log entry. The
    // second is known, but its enemy stands at z = 120, far from the landing at 79 to 81, and that
    // is passed over silently.
    const Case cases[] = {{"not listed", false, {{3, 0, 80}}, true}, {"nobody on it", true, {{0, 0, 120}}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The level is built anew for each case, so the fixture's enemy pointers, counter and log
        // must be emptied too; otherwise enemies[0] would still refer to the previous level.
        Load();
        enemies.clear();
        cleared = 0;
        log.Clear();
        AddFight(c.enemies, c.listed);
        LandOnThePlatform();
        // Compared with the flag instead of merely expected, so the second case also proves that
        // nothing was logged.
        EXPECT_EQ(log.Contains("platform not found"), c.logged);
        EXPECT_FALSE(player->InputSubscribed());
        ASSERT_TRUE(FramesUntil([&] { return !car->IsTakeoff(); }, 120));
        EXPECT_EQ(phase->GamePhase, Phase::Moving);
        EXPECT_TRUE(car->DrivingEnabled());
        EXPECT_FALSE(enemies[0]->IsActivated());
    }
}

TEST_F(FightTest, ThePlayersDeathLosesTheLevelWithMultiplierZero) {
    AddFight({{3, 0, 80}});
    std::vector<std::pair<bool, int>> completed;
    Behaviours::LevelBehaviour::Completed.Subscribe([&](bool s, int m) { completed.emplace_back(s, m); });
    int died = 0;
    player->Died.Subscribe([&] { ++died; });
    // From 10 hit points, 4 damage leaves 6. The next hit of 1000 is held at zero and raises Died,
    // and the last hit of 1 raises it a second time.
    player->ApplyDamage(4, {});
    EXPECT_EQ(player->Hp(), 6);
    player->ApplyDamage(1000, {});
    EXPECT_EQ(player->Hp(), 0) << "never below zero";
    player->ApplyDamage(1, {});
    EXPECT_EQ(died, 2) << "every hit at zero raises Died again";
    // The level already has its outcome from the first death. Neither the second Died nor this
    // fall may add a completion, so a single pair of false and 0 remains.
    CarBehaviour::CarFallen.Raise();
    StepFrames(1);
    EXPECT_EQ(completed, (std::vector<std::pair<bool, int>>{{false, 0}}));
}

TEST_F(PhaseTest, ALevelThatEndsInTheFightLeavesNoShootingHintOnTheScreen) {
    auto* hold = AddTutorial<Tutorials::TapAndHoldTutorial>(Tutorials::TutorialType::TapAndHold);
    auto* release = AddTutorial<Tutorials::ReleaseTutorial>(Tutorials::TutorialType::Release);
    auto* player = engine.GetScene().CreateGameObject("Player")->AddComponent<Behaviours::PlayerBehaviour>();
    phase->Player = player;
    StepFrames(1);
    // Entering the phase with a player set is what brings up the hint, and its text is the one for
    // shooting.
    phase->ChangePhase(Phase::Shooting);
    EXPECT_TRUE(hold->GetGameObject().ActiveSelf());
    EXPECT_EQ(hold->Text->text, "Tap and Hold to Shoot!");
    // The player is shot dead before holding; the game flow stops the hint as the level ends.
    player->ApplyDamage(1000, {});
    Controllers::TutorialController::Instance()->StopActiveTutorial();
    // A few frames give a follow-up hint the time to appear, since it would not have to show
    // within the stopping call.
    StepFrames(3);
    EXPECT_FALSE(hold->GetGameObject().ActiveSelf());
    EXPECT_FALSE(release->GetGameObject().ActiveSelf()) << "\"Release to Cover\" does not follow onto the game-over panel";
    EXPECT_EQ(Controllers::TutorialController::Instance()->ActiveTutorial(), nullptr);
}
