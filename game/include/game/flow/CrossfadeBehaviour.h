#pragma once
// The full-screen curtain that hides level changes: fades to opaque, lets the caller swap the
// level, fades out again. The fades are colour tweens of the curtain's image on unscaled time, so
// they go on while game time stands still.
#include <functional>

#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/ui/Image.h"

namespace Game::Scripts::Behaviours::Transitions {

class CrossfadeBehaviour : public Platform::Component {
public:
    static CrossfadeBehaviour* Instance();

    float CrossfadeIn = 0.35f;  // seconds to opaque
    float CrossfadeOut = 0.35f; // seconds of a full fade to transparent

    static void DeclareFields(Platform::FieldList<CrossfadeBehaviour>& f);

    void BeginTransition(std::function<void()> transitionActiveCallback);
    void EndTransition(std::function<void()> transitionCompleteCallback);
    Platform::UI::Image* Image();

    // A fade in or out is running.
    bool IsFading() const;

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    Platform::Ref<Platform::UI::Image> _image;
    Platform::Color _openColor;
    Platform::Color _closeColor;
    bool _triggered = false;
};

} // namespace Game::Scripts::Behaviours::Transitions
