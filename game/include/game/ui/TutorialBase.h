#pragma once
// A hand picture with a line of text that shows one gesture. A play shows it, the kind's own
// hand animation runs, and it hides itself on the first frame check after the gesture was made
// (or after OnFinish), then runs the completion action it was given.
#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/motion/Ease.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace Game::Scripts::Tutorials {

class TutorialBase : public Platform::Component {
public:
    Platform::Ref<Platform::UI::RectTransform> HandImage;
    Platform::Ref<Platform::UI::Text> Text;
    float SpeedMultiplier = 1.0f;
    bool IsClicked = false;

    // Every kind overrides it and runs this base step first.
    virtual void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier);
    // Marks the gesture as made; the tutorial ends on its next frame check.
    virtual void OnFinish();

    static void DeclareFields(Platform::FieldList<TutorialBase>& f);

protected:
    // Pulses the hand to 0.6 of its scale and back, without end (or once, leaving it pressed).
    void PulseHand(float speedMultiplier, Platform::Ease ease, bool endless);
    void SetHandScale(const glm::vec3& scale);
};

} // namespace Game::Scripts::Tutorials
