/*
 * Swings a hand image from side to side until the player begins a drag, which finishes the
 * tutorial. Animate starts the base step, subscribes to the drag event and launches Swing, which
 * restarts itself with the opposite sign from its completion callback.
 */
#include "game/ui/DragTutorial.h"

#include "game/gameplay/DragInputController.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Tutorials {

// The base step always runs with the multiplier 1; the swing uses the caller's.

void DragTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    using DragSource = Helpers::InputController;
    // The flag keeps a repeated Animate from subscribing twice.
    if (!_dragSubscribed && Platform::Engine::Current() &&
        Platform::Engine::Current()->GetScene().FindObjectOfType<DragSource>()) {
        DragSource::DragBegin.Subscribe(this, &DragTutorial::OnDragBegin);
        _dragSubscribed = true;
    }
    // Swing divides by this value, so zero and negative multipliers become 1.
    Swing(MoveAmount, speedMultiplier > 0.0f ? speedMultiplier : 1.0f);
}

void DragTutorial::Swing(float moveAmount, float speedMultiplier) {
    Platform::UI::RectTransform* hand = HandImage.Get();
    if (!hand) return;
    Platform::Ref<DragTutorial> self = this;
    // Two yoyo loops go out and back. At multiplier 2 each takes 0.25 s, and after 0.5 s the next
    // swing heads for -moveAmount.
    Platform::DOAnchorPosX(*hand, moveAmount, 0.5f / speedMultiplier)
        .SetEase(Platform::Ease::Linear)
        .SetLoops(2, Platform::LoopType::Yoyo)
        .OnComplete([self, moveAmount, speedMultiplier] {
            DragTutorial* me = self.Get();
            // Completing the tweens at the end of the tutorial must not start another swing.
            if (!me || me->IsClicked || !me->GetGameObject().ActiveInHierarchy()) return;
            me->Swing(-moveAmount, speedMultiplier);
        });
}

void DragTutorial::OnDragBegin(glm::vec3) {
    Helpers::InputController::DragBegin.Unsubscribe(this, &DragTutorial::OnDragBegin);
    _dragSubscribed = false;
    OnFinish();
}

void DragTutorial::OnDestroy() {
    if (_dragSubscribed) Helpers::InputController::DragBegin.Unsubscribe(this, &DragTutorial::OnDragBegin);
    _dragSubscribed = false;
}

} // namespace Game::Scripts::Tutorials
