#include "game/ui/TapTutorial.h"

#include "game/gameplay/InputController.h"

namespace Game::Scripts::Tutorials {

using Controllers::InputController;

// The base step always runs with the multiplier 1; the hand animation uses the caller's.

void TapTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    SetHandScale(_initialScale);
    // A stopped play leaves its handler subscribed; subscribing once keeps one handler.
    InputController::PressOccured.Unsubscribe(this, &TapTutorial::OnPress);
    InputController::PressOccured.Subscribe(this, &TapTutorial::OnPress);
    PulseHand(speedMultiplier, Platform::Ease::InExpo, true);
}

void TapTutorial::OnPress(glm::vec3) {
    InputController::PressOccured.Unsubscribe(this, &TapTutorial::OnPress);
    OnFinish();
    SetHandScale(_initialScale);
}

void TapTutorial::OnDestroy() { InputController::PressOccured.Unsubscribe(this, &TapTutorial::OnPress); }

} // namespace Game::Scripts::Tutorials
