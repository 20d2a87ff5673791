#pragma once
// The tap-repeatedly tutorial: the hand pulses until the tenth press. The counter lives as long
// as the component and is never reset, so a later play needs only the presses still missing.
#include <cstdint>
#include <glm/glm.hpp>

#include "game/ui/TutorialBase.h"

namespace Game::Scripts::Tutorials {

class TapRepeatedlyTutorial : public TutorialBase {
public:
    static constexpr int32_t _REQUIRED_TAP_BEFORE_FINISH = 10;
    glm::vec3 _initialScale{1.0f, 1.0f, 1.0f};
    int32_t _tapCounter = 0;
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    static void DeclareFields(Platform::FieldList<TapRepeatedlyTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnPress(glm::vec3 position);
};

} // namespace Game::Scripts::Tutorials
