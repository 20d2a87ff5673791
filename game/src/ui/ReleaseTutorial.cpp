/*
 * Runs a tutorial step that ends when the player lets go of a press. Animate starts the base step
 * and the endless hand pulse, and OnRelease sets the flag the base step waits for.
 */
#include "game/ui/ReleaseTutorial.h"

#include "game/gameplay/InputController.h"

namespace Game::Scripts::Tutorials {

using Controllers::InputController;

// The base step always runs with the multiplier 1; the hand animation uses the caller's.

void ReleaseTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    SetHandScale(_initialScale);
    // Removing the handler first keeps a replay from subscribing it twice.
    InputController::PressCancelled.Unsubscribe(this, &ReleaseTutorial::OnRelease);
    InputController::PressCancelled.Subscribe(this, &ReleaseTutorial::OnRelease);
    PulseHand(speedMultiplier, Platform::Ease::OutExpo, true);
}

void ReleaseTutorial::OnRelease(glm::vec3) {
    InputController::PressCancelled.Unsubscribe(this, &ReleaseTutorial::OnRelease);
    OnFinish();
    SetHandScale(_initialScale);
}

void ReleaseTutorial::OnDestroy() { InputController::PressCancelled.Unsubscribe(this, &ReleaseTutorial::OnRelease); }

} // namespace Game::Scripts::Tutorials
