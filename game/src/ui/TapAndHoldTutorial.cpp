/*
 * Runs a tutorial step that ends after the press has been held long enough. OnHold adds up time on
 * each PressContinues event and, at RequiredHoldSeconds, sets the flag the base step waits for.
 */
#include "game/ui/TapAndHoldTutorial.h"

#include "game/gameplay/InputController.h"
#include "platform/core/Time.h"

namespace Game::Scripts::Tutorials {

using Controllers::InputController;

// The base step always runs with the multiplier 1; the hand animation uses the caller's.

void TapAndHoldTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    SetHandScale(_initialScale);
    InputController::PressContinues.Unsubscribe(this, &TapAndHoldTutorial::OnHold);
    InputController::PressContinues.Subscribe(this, &TapAndHoldTutorial::OnHold);
    // The pulse is not endless: the hand shrinks once and stays small, like a finger held down.
    PulseHand(speedMultiplier, Platform::Ease::InExpo, false);
}

void TapAndHoldTutorial::OnHold(glm::vec3) {
    _timer += Platform::Time::DeltaTime();
    if (_timer < RequiredHoldSeconds) return;
    InputController::PressContinues.Unsubscribe(this, &TapAndHoldTutorial::OnHold);
    OnFinish();
    SetHandScale(_initialScale);
}

void TapAndHoldTutorial::OnDestroy() { InputController::PressContinues.Unsubscribe(this, &TapAndHoldTutorial::OnHold); }

} // namespace Game::Scripts::Tutorials
