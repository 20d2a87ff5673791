#pragma once
// The tap-and-hold tutorial: the hand presses down once and stays; it ends after half a second
// of holding in all. The timer lives as long as the component and is never reset, so a later play
// needs only the holding still missing.
#include <glm/glm.hpp>

#include "game/ui/TutorialBase.h"

namespace Game::Scripts::Tutorials {

class TapAndHoldTutorial : public TutorialBase {
public:
    static constexpr float RequiredHoldSeconds = 0.5f;
    glm::vec3 _initialScale{1.0f, 1.0f, 1.0f};
    float _timer = 0.0f;
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    static void DeclareFields(Platform::FieldList<TapAndHoldTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnHold(glm::vec3 position);
};

} // namespace Game::Scripts::Tutorials
