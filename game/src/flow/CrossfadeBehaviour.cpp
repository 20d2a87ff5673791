#include "game/flow/CrossfadeBehaviour.h"

#include <algorithm>

#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Behaviours::Transitions {

void CrossfadeBehaviour::DeclareFields(Platform::FieldList<CrossfadeBehaviour>& f) {
    f.Add("CrossfadeIn", &CrossfadeBehaviour::CrossfadeIn);
    f.Add("CrossfadeOut", &CrossfadeBehaviour::CrossfadeOut);
}

namespace {
Platform::Ref<CrossfadeBehaviour>& LiveInstance() {
    static Platform::Ref<CrossfadeBehaviour> instance;
    return instance;
}
} // namespace

CrossfadeBehaviour* CrossfadeBehaviour::Instance() { return LiveInstance().Get(); }

void CrossfadeBehaviour::Awake() {
    // BeginTransition sets _triggered before it activates the object, so an Awake run by that
    // activation does not hide the curtain again.
    if (!_triggered) GetGameObject().SetActive(false);
    // The first curtain stays; a later one destroys its whole game object.
    if (CrossfadeBehaviour* other = LiveInstance().Get(); other && other != this) {
        Platform::Destroy(&GetGameObject());
        return;
    }
    LiveInstance() = this;
}

void CrossfadeBehaviour::OnDestroy() {
    // A destroyed duplicate must not clear the reference to the live curtain.
    if (LiveInstance().Get() == this) LiveInstance().Reset();
}

Platform::UI::Image* CrossfadeBehaviour::Image() {
    // The colours are read once, before a fade changes the image, or a half-faded colour would
    // become the open one. A failed lookup is tried again on the next call.
    if (!_image) {
        _image = GetComponent<Platform::UI::Image>();
        if (_image) {
            _openColor = _image->color;
            _closeColor = _openColor.WithAlpha(0);
        }
    }
    return _image.Get();
}

bool CrossfadeBehaviour::IsFading() const {
    const Platform::UI::Image* image = _image.Get();
    return image && Platform::Tweens::IsTweening(image);
}

void CrossfadeBehaviour::BeginTransition(std::function<void()> transitionActiveCallback) {
    // A developer's trace: written only with the tagged loggers on (--debug-log).
    KavroLog::KavLog("CrossfadeBehaviour", KavroLog::DebugLevels::Info).Info("Begin TRANSITION");
    Platform::UI::Image* image = Image();
    if (!image) {
        Platform::EngineLog::Error("The crossfade curtain \"" + Name() + "\" has no image; the transition is skipped.");
        if (transitionActiveCallback) transitionActiveCallback();
        return;
    }
    // A fade still running finishes at once: whoever waits for it is told before we start over.
    Platform::DOKill(*image, true);
    // A curtain that is up already stays up and only closes what is left of the fade: dropping
    // it to transparent first would show, for a whole fade, whatever it was covering.
    const bool up = GetGameObject().ActiveSelf() && image->color.a > 0.0f;
    if (!up) image->color = _closeColor;
    const float left = _openColor.a > 0.0f ? std::clamp((_openColor.a - image->color.a) / _openColor.a, 0.0f, 1.0f) : 1.0f;
    _triggered = true;
    GetGameObject().SetActive(true);
    Platform::DOColor(*image, _openColor, CrossfadeIn * left)
        .SetEase(Platform::Ease::Linear)
        .SetUpdate(true)
        .OnComplete([cb = std::move(transitionActiveCallback)] {
            if (cb) cb();
        });
}

void CrossfadeBehaviour::EndTransition(std::function<void()> transitionCompleteCallback) {
    KavroLog::KavLog("CrossfadeBehaviour", KavroLog::DebugLevels::Info).Info("End TRANSITION");
    Platform::UI::Image* image = Image();
    if (!image) {
        if (transitionCompleteCallback) transitionCompleteCallback();
        return;
    }
    Platform::DOKill(*image, true);
    // A half-faded curtain takes half as long.
    const float duration = CrossfadeOut * image->color.a;
    Platform::DOColor(*image, _closeColor, duration)
        .SetEase(Platform::Ease::Linear)
        .SetUpdate(true)
        .OnComplete([self = Platform::Ref<CrossfadeBehaviour>(this), cb = std::move(transitionCompleteCallback)] {
            if (self) self->GetGameObject().SetActive(false);
            if (cb) cb();
        });
}

} // namespace Game::Scripts::Behaviours::Transitions
