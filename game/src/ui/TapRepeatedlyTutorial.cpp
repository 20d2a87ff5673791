/*
 * Runs a tutorial step that ends after a set number of presses. OnPress counts them and, at the
 * required one, unsubscribes and sets the flag the base step waits for.
 */
#include "game/ui/TapRepeatedlyTutorial.h"

#include "game/gameplay/InputController.h"

namespace Game::Scripts::Tutorials {

using Controllers::InputController;

// The base step always runs with the multiplier 1; the hand animation uses the caller's.

void TapRepeatedlyTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    SetHandScale(_initialScale);
    InputController::PressOccured.Unsubscribe(this, &TapRepeatedlyTutorial::OnPress);
    InputController::PressOccured.Subscribe(this, &TapRepeatedlyTutorial::OnPress);
    PulseHand(speedMultiplier, Platform::Ease::InExpo, true);
}

void TapRepeatedlyTutorial::OnPress(glm::vec3) {
    ++_tapCounter;
    // The press that reaches the limit also finishes: with a limit of 3, two presses return here
    // and the third goes on.
    if (_tapCounter < _REQUIRED_TAP_BEFORE_FINISH) return;
    InputController::PressOccured.Unsubscribe(this, &TapRepeatedlyTutorial::OnPress);
    OnFinish();
    SetHandScale(_initialScale);
}

void TapRepeatedlyTutorial::OnDestroy() { InputController::PressOccured.Unsubscribe(this, &TapRepeatedlyTutorial::OnPress); }

} // namespace Game::Scripts::Tutorials
