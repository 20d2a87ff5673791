// A level that follows another is built behind the curtain: as the curtain lifts the camera is
// already on the new level's follow shot behind the car, not sweeping over from where the last
// level ended.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include "LevelSession.h"
#include "game/flow/CrossfadeBehaviour.h"
#include "game/flow/InGameController.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/PhaseController.h"
#include "platform/core/Engine.h"
#include "platform/graphics/CameraBrain.h"
#include "platform/graphics/VirtualCamera.h"

namespace {

using Game::Scripts::Behaviours::Transitions::CrossfadeBehaviour;
using Game::Scripts::Controllers::InGameController;
using Roofshot::App::LevelSession;

TEST(LevelFadeInCameraTest, TheSecondLevelFadesInWithTheCameraBehindTheCar) {
    LevelSession::Options options;
    options.level = "1";
    options.autoplay = true; // wins, claims, and the level list (one name) starts again
    LevelSession session(options);
    ASSERT_EQ(session.Error(), "");
    const auto first = session.RunToEnd(90);
    ASSERT_TRUE(first) << "the first game never ended";
    const Game::Scripts::Behaviours::LevelBehaviour* firstLevel = InGameController::Instance()->CurrentLevel.Get();

    // Wait for the next level behind the opaque curtain.
    int frame = 0;
    const auto nextLevel = [&] {
        auto* level = InGameController::Instance()->CurrentLevel.Get();
        return level && level != firstLevel ? level : nullptr;
    };
    for (; frame < 60 * 60 && !nextLevel(); ++frame) session.Step();
    ASSERT_NE(nextLevel(), nullptr) << "no second level was built";

    auto* curtain = CrossfadeBehaviour::Instance();
    ASSERT_NE(curtain, nullptr);
    auto* brain = Platform::FindSystem<Platform::CameraBrain>();
    ASSERT_NE(brain, nullptr);
    int watched = 0;
    for (int i = 0; i < 120 && curtain->GetGameObject().ActiveInHierarchy(); ++i) {
        session.Step();
        auto* phase = session.Phase();
        ASSERT_NE(phase, nullptr);
        if (curtain->Image()->color.a >= 0.999f) continue; // still opaque: nothing is seen
        ++watched;
        auto* follower = phase->_followerCam.Get();
        ASSERT_NE(follower, nullptr);
        EXPECT_FALSE(brain->IsBlending()) << "frame " << i << " of the fade-in: the camera still sweeps";
        EXPECT_LT(glm::distance(brain->Position(), follower->StatePosition()), 0.01f) << "frame " << i << " of the fade-in";
        const float toCar = glm::distance(brain->Position(), phase->Car->GetTransform().Position());
        EXPECT_LT(toCar, 20.0f) << "frame " << i << " of the fade-in: the camera is far from the car";
    }
    EXPECT_GT(watched, 5) << "the curtain never lifted";
}

} // namespace
