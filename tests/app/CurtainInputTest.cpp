// A finger that goes down while the crossfade curtain is up (as a level starts) drives the car
// once the level is there: the curtain is only a picture and never takes a press.
#include <gtest/gtest.h>

#include <string>

#include "LevelSession.h"
#include "game/flow/CrossfadeBehaviour.h"
#include "game/gameplay/CarBehaviour.h"
#include "game/gameplay/PhaseController.h"
#include "platform/input/InputScript.h"

namespace {

using Game::Scripts::Behaviours::Transitions::CrossfadeBehaviour;
using Roofshot::App::LevelSession;

struct CurtainCase {
    const char* name;
    const char* downAt; // seconds after start: the curtain fades in until 0.35 s, out until 0.7 s
};

class CurtainInputTest : public ::testing::TestWithParam<CurtainCase> {};

TEST_P(CurtainInputTest, AHoldThatBeganUnderTheCurtainDrivesTheCarOnceTheLevelIsThere) {
    LevelSession::Options options;
    options.level = "1";
    options.script =
        Platform::InputScript::Parse(std::string(GetParam().downAt) + " down 360 900\n3.0 up 360 900\n").events;
    LevelSession session(options);
    ASSERT_EQ(session.Error(), "");
    const double downAt = std::stod(GetParam().downAt);
    while (session.GameSeconds() < downAt) session.Step();
    auto* curtain = CrossfadeBehaviour::Instance();
    ASSERT_NE(curtain, nullptr);
    const bool curtainSeenUp = curtain->GetGameObject().ActiveInHierarchy();
    while (session.GameSeconds() < 3.0) session.Step();
    EXPECT_TRUE(curtainSeenUp) << "the press began while the curtain was up";
    ASSERT_TRUE(session.FirstMoveFrame()) << "the held finger never drove the car";
    EXPECT_LE(*session.FirstMoveFrame(), 60) << "the car starts within a second, as the curtain lifts";
    ASSERT_NE(session.Phase(), nullptr);
    EXPECT_GT(session.Phase()->Car->CurrentDistance(), 5.0f);
}

INSTANTIATE_TEST_SUITE_P(Presses, CurtainInputTest,
                         ::testing::Values(CurtainCase{"WhileItFadesIn", "0.15"}, CurtainCase{"WhileItFadesOut", "0.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
