/*
 * Builds an enemy's world-space bar and the player's HUD bar by hand inside the shared fight
 * scene, then plays a short fight to its end. Damage goes to the enemy and the player, and one
 * stepped frame lets both bars catch up before they are read. The checks cover when each bar shows
 * and how its fill, text and colour follow the hit points.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "FightTestScene.h"
#include "game/gameplay/EnemyHealthBar.h"
#include "game/ui/PlayerHealthElement.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

using namespace Game::Scripts;
using Behaviours::EnemyBehaviour;
using Platform::GameObject;

namespace {
class HealthBarTest : public FightTest::FightScene {};
} // namespace

TEST_F(HealthBarTest, HealthBarsFollowHitPointsAndShowOnlyInTheFight) {
    // The enemy's bar over its head.
    EnemyBehaviour* enemy = enemies[0];
    auto& scene = engine.GetScene();
    GameObject* barObject = scene.CreateGameObject("HealthBar", &enemy->GetTransform());
    // Each part needs a mesh filter beside its renderer and hangs under the bar object, so its
    // scale and position are local to the bar.
    auto part = [&](const char* name) {
        GameObject* go = scene.CreateGameObject(name, &barObject->GetTransform());
        go->AddComponent<Platform::MeshFilter>();
        return go->AddComponent<Platform::MeshRenderer>();
    };
    auto* bar = barObject->AddComponent<Behaviours::EnemyHealthBar>();
    bar->_background = part("Back");
    bar->_fill = part("Fill");
    bar->_enemy = enemy;

    // The player's bar on the HUD.
    auto* canvas = scene.CreateGameObject("Canvas")->AddComponent<Platform::UI::Canvas>();
    GameObject* hud = scene.CreateGameObject("PlayerHealth", &canvas->GetTransform());
    hud->AddComponent<Platform::UI::RectTransform>();
    auto* back = hud->AddComponent<Platform::UI::Image>();
    GameObject* fillObject = scene.CreateGameObject("Fill", &hud->GetTransform());
    fillObject->AddComponent<Platform::UI::RectTransform>();
    auto* fill = fillObject->AddComponent<Platform::UI::Image>();
    auto* text = scene.CreateGameObject("Hp", &hud->GetTransform())->AddComponent<Platform::UI::Text>();
    auto* health = hud->AddComponent<Views::Elements::PlayerHealthElement>();
    health->_fill = fill;
    health->_hpText = text;
    // The references are assigned before this first frame, so the components meet them already
    // wired when they start to update.
    StepFrames(1);

    EXPECT_FALSE(bar->Shown()) << "an idle enemy shows no bar";
    EXPECT_FALSE(bar->_fill->Enabled());
    EXPECT_FALSE(health->Shown()) << "no bar before the fight";
    EXPECT_FALSE(back->Enabled());

    Land();
    // Starts the fight with the enemies now active; from here both bars should show, still full.
    player->ToggleShootingState(true, manager->CurrentlyActiveEnemies());
    StepFrames(1);
    EXPECT_TRUE(bar->Shown());
    EXPECT_TRUE(bar->_fill->Enabled());
    EXPECT_FLOAT_EQ(bar->Share(), 1.0f);
    EXPECT_TRUE(health->Shown());
    EXPECT_TRUE(fill->Enabled());
    EXPECT_FLOAT_EQ(fill->FillAmount(), 1.0f);
    EXPECT_EQ(text->text, "20");

    struct Step {
        int32_t enemyDamage, playerDamage;
        float enemyShare, playerShare;
        const char* playerText;
    };
    // The enemy starts with 3 hit points and the player with 20. One damage leaves 2/3 and five
    // leave 15, or 0.75; the second step leaves 1/3 and 5, or 0.25. Damage adds up from step to
    // step.
    for (const Step& s : std::vector<Step>{{1, 5, 2 / 3.0f, 0.75f, "15"}, {1, 10, 1 / 3.0f, 0.25f, "5"}}) {
        enemy->ApplyDamage(s.enemyDamage, {});
        player->ApplyDamage(s.playerDamage, {});
        StepFrames(1);
        EXPECT_NEAR(bar->Share(), s.enemyShare, 1e-5f);
        EXPECT_NEAR(bar->_fill->GetTransform().LocalScale().x, s.enemyShare * bar->_width, 1e-5f);
        // The fill keeps its left end.
        EXPECT_NEAR(bar->_fill->GetTransform().LocalPosition().x, -(1 - s.enemyShare) * bar->_width / 2, 1e-5f);
        EXPECT_NEAR(fill->FillAmount(), s.playerShare, 1e-5f);
        EXPECT_EQ(text->text, s.playerText);
    }
    EXPECT_EQ(fill->color, health->_lowColor) << "a quarter left reads as low";

    // The third point of damage takes the enemy from 1 to 0.
    enemy->ApplyDamage(1, {});
    // Ending the fight separates the two rules: the player's bar stays because 5 of 20 hit points
    // remain, not because of the shooting.
    player->ToggleShootingState(false, nullptr);
    StepFrames(1);
    EXPECT_FALSE(bar->Shown()) << "a dead enemy's bar is gone";
    EXPECT_TRUE(health->Shown()) << "a hurt player still sees its health after the fight";
}
