/*
 * Looks up the character's animator once on Awake and sets its shooting flag on request; without
 * an animator the request does nothing.
 */
#include "game/gameplay/CharacterAnimationBehaviour.h"

#include "platform/core/GameObject.h"

namespace Game::Scripts::Behaviours {

void CharacterAnimationBehaviour::Awake() {
    _selfAnimator = GetGameObject().GetComponentInChildren<Platform::Animator>(true);
}

void CharacterAnimationBehaviour::ToggleShootingAnimation(bool shoot) {
    if (Platform::Animator* animator = _selfAnimator.Get()) animator->SetBool(s_shooting, shoot);
}

} // namespace Game::Scripts::Behaviours
