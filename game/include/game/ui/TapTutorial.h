#pragma once
// The tap tutorial: the hand pulses until the first press.
#include <glm/glm.hpp>

#include "game/ui/TutorialBase.h"

namespace Game::Scripts::Tutorials {

class TapTutorial : public TutorialBase {
public:
    glm::vec3 _initialScale{1.0f, 1.0f, 1.0f};
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    static void DeclareFields(Platform::FieldList<TapTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnPress(glm::vec3 position);
};

} // namespace Game::Scripts::Tutorials
