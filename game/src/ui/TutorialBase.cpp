/*
 * Runs the shared life cycle of a tutorial: show it, wait for a flag, hide it and tell the
 * requester. Animate clears IsClicked and starts a wait on it. OnFinish only sets the flag, so
 * hiding and onComplete follow when the wait next checks its condition, not inside OnFinish.
 */
#include "game/ui/TutorialBase.h"

#include "foundation/CoroutineController.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Tutorials {

void TutorialBase::DeclareFields(Platform::FieldList<TutorialBase>& f) {
    f.Add("HandImage", &TutorialBase::HandImage);
    f.Add("Text", &TutorialBase::Text);
}

void TutorialBase::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    IsClicked = false;
    GetGameObject().SetActive(true);
    SpeedMultiplier = speedMultiplier;
    // An empty text keeps the wording the label already has.
    if (!text.empty()) {
        if (auto* t = Text.Get()) t->text = text;
    }
    Platform::Ref<TutorialBase> self = this;
    KavroCoroutine::CoroutineController::DoAfterCondition(
        [self] {
            const TutorialBase* me = self.Get();
            return !me || me->IsClicked; // a destroyed tutorial ends too, so its requester is not left waiting
        },
        [self, onComplete = std::move(onComplete)] {
            if (TutorialBase* me = self.Get()) {
                me->GetGameObject().SetActive(false);
                // An endless pulse does not complete by itself, so it is ended here.
                if (auto* hand = me->HandImage.Get()) Platform::Tweens::Kill(&hand->GetGameObject(), true);
            }
            if (onComplete) onComplete();
        });
}

void TutorialBase::OnFinish() { IsClicked = true; }

void TutorialBase::PulseHand(float speedMultiplier, Platform::Ease ease, bool endless) {
    Platform::UI::RectTransform* hand = HandImage.Get();
    if (!hand) return;
    Platform::Transform& t = hand->GetTransform();
    const float s = speedMultiplier > 0.0f ? speedMultiplier : 1.0f;
    // A multiplier of 2 takes the hand to 60% of its present scale in 0.2 s. The goal is relative,
    // so a pulse begun on a shrunken hand shrinks it further unless SetHandScale resets it first.
    auto tween = Platform::DOScale(t, t.LocalScale() * 0.6f, 0.4f / s).SetEase(ease);
    if (endless) tween.SetLoops(-1, Platform::LoopType::Yoyo);
}

void TutorialBase::SetHandScale(const glm::vec3& scale) {
    if (Platform::UI::RectTransform* hand = HandImage.Get()) hand->GetTransform().SetLocalScale(scale);
}

} // namespace Game::Scripts::Tutorials
