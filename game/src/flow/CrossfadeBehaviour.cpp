#include "game/flow/CrossfadeBehaviour.h"

#include "platform/Engine.h"
#include "platform/EngineLog.h"
#include "platform/GameObject.h"

namespace Game::Scripts::Behaviours::Transitions {

namespace {
Platform::Ref<CrossfadeBehaviour>& LiveInstance() {
    static Platform::Ref<CrossfadeBehaviour> instance;
    return instance;
}
} // namespace

CrossfadeBehaviour* CrossfadeBehaviour::Instance() { return LiveInstance().Get(); }

void CrossfadeBehaviour::Awake() {
    if (!_triggered) GetGameObject().SetActive(false);
    if (CrossfadeBehaviour* other = LiveInstance().Get(); other && other != this) {
        Platform::Destroy(&GetGameObject());
        return;
    }
    LiveInstance() = this;
}

void CrossfadeBehaviour::OnDestroy() {
    if (LiveInstance().Get() == this) LiveInstance().Reset();
}

Platform::UI::Image* CrossfadeBehaviour::Image() {
    if (!_image) {
        _image = GetComponent<Platform::UI::Image>();
        if (_image) {
            _openColor = _image->color;
            _closeColor = _openColor.WithAlpha(0);
        }
    }
    return _image.Get();
}

void CrossfadeBehaviour::BeginTransition(std::function<void()> transitionActiveCallback) {
    Platform::EngineLog::Info("Begin TRANSITION");
    CompleteRunningFade();
    Platform::UI::Image* image = Image();
    if (!image) {
        Platform::EngineLog::Error("The crossfade curtain \"" + Name() + "\" has no image; the transition is skipped.");
        if (transitionActiveCallback) transitionActiveCallback();
        return;
    }
    image->color = _closeColor;
    _triggered = true;
    GetGameObject().SetActive(true);
    FadeTo(_openColor, CrossfadeIn, std::move(transitionActiveCallback));
}

void CrossfadeBehaviour::EndTransition(std::function<void()> transitionCompleteCallback) {
    Platform::EngineLog::Info("End TRANSITION");
    CompleteRunningFade();
    Platform::UI::Image* image = Image();
    if (!image) {
        if (transitionCompleteCallback) transitionCompleteCallback();
        return;
    }
    // A half-faded curtain takes half as long.
    const float duration = CrossfadeOut * image->color.a;
    FadeTo(_closeColor, duration, [this, cb = std::move(transitionCompleteCallback)] {
        GetGameObject().SetActive(false);
        if (cb) cb();
    });
}

void CrossfadeBehaviour::FadeTo(const Platform::Color& target, float duration, std::function<void()> onComplete) {
    _fade = Fade{true, Image()->color, target, duration, 0, std::move(onComplete)};
}

void CrossfadeBehaviour::CompleteRunningFade() {
    if (!_fade.running) return;
    Advance(_fade.duration - _fade.elapsed + 1.0f);
}

void CrossfadeBehaviour::Update() { Advance(Platform::Time::UnscaledDeltaTime()); }

void CrossfadeBehaviour::Advance(float dt) {
    if (!_fade.running) return;
    _fade.elapsed += dt;
    const float t = _fade.duration > 0 ? std::min(_fade.elapsed / _fade.duration, 1.0f) : 1.0f;
    if (Platform::UI::Image* image = _image.Get()) image->color = Platform::Color::Lerp(_fade.from, _fade.to, t);
    if (t < 1.0f) return;
    auto onComplete = std::move(_fade.onComplete);
    _fade = Fade{};
    if (onComplete) onComplete();
}

} // namespace Game::Scripts::Behaviours::Transitions
