#pragma once
// The release tutorial: the hand pulses until the first release.
#include <glm/glm.hpp>

#include "game/ui/TutorialBase.h"

namespace Game::Scripts::Tutorials {

class ReleaseTutorial : public TutorialBase {
public:
    glm::vec3 _initialScale{1.0f, 1.0f, 1.0f};
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    static void DeclareFields(Platform::FieldList<ReleaseTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnRelease(glm::vec3 position);
};

} // namespace Game::Scripts::Tutorials
