#pragma once
// Drives a character's shooting pose through its animator's "Shooting" parameter.
#include "platform/Animator.h"
#include "platform/Component.h"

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
