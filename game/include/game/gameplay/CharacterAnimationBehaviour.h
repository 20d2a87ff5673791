#pragma once
// Drives a character's shooting pose through its animator's "Shooting" parameter.
#include "platform/core/Component.h"
#include "platform/motion/Animator.h"

namespace Game::Scripts::Behaviours {

class CharacterAnimationBehaviour : public Platform::Component {
public:
    static constexpr int s_shooting = Platform::Animator::StringToHash("Shooting");

    void ToggleShootingAnimation(bool shoot);

protected:
    void Awake() override;

private:
    Platform::Ref<Platform::Animator> _selfAnimator;
};

} // namespace Game::Scripts::Behaviours
