/*
 * Runs the input tutorials, from the shared waiting step to the controller that picks one by type.
 * TutorialController::Play calls a tutorial's Animate, which starts the base step, subscribes to
 * one kind of input and animates the hand. The input handler calls OnFinish, which sets IsClicked;
 * the base step's wait sees that, hides the tutorial and calls back to the controller. The
 * controller then clears its active tutorial and calls the requester.
 */
#include "game/ui/Tutorials.h"

#include <string>

#include "foundation/CoroutineController.h"
#include "game/gameplay/DragInputController.h"
#include "game/gameplay/InputController.h"
#include "game/ui/TutorialController.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"

namespace Game::Scripts::Tutorials {

using Controllers::InputController;

// Looks the value up in the enum's name table. The result is used as a C string, so the names
// there must end in a null character.
const char* ToString(TutorialType type) {
    for (const auto& entry : EnumNames(type)) {
        if (entry.value == type) return entry.name.data();
    }
    // The text has to outlive the call, so each thread keeps one buffer. The next unlisted value
    // on the same thread overwrites it.
    static thread_local std::string number;
    number = std::to_string(static_cast<int32_t>(type));
    return number.c_str();
}

// ---- base ----

void TutorialBase::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    // Reset before the wait below is registered, since a flag left over from the last play would
    // end this one at once.
    IsClicked = false;
    GetGameObject().SetActive(true);
    SpeedMultiplier = speedMultiplier;
    // An empty text leaves the label as it is.
    if (!text.empty()) {
        if (auto* t = Text.Get()) t->text = text;
    }
    // The wait can outlast the tutorial, so both lambdas hold a reference they check instead of a
    // plain this.
    Platform::Ref<TutorialBase> self = this;
    KavroCoroutine::CoroutineController::DoAfterCondition(
        [self] {
            const TutorialBase* me = self.Get();
            return !me || me->IsClicked; // a destroyed tutorial ends too, so its requester is not left waiting
        },
        [self, onComplete = std::move(onComplete)] {
            if (TutorialBase* me = self.Get()) {
                me->GetGameObject().SetActive(false);
                // The object is already inactive and IsClicked is set, so a drag swing that
                // completes here does not start another one.
                if (auto* hand = me->HandImage.Get()) Platform::Tweens::Kill(&hand->GetGameObject(), true);
            }
            if (onComplete) onComplete();
        });
}

// Only sets the flag. Hiding and the callback follow from the wait in Animate, so a handler and
// StopActiveTutorial can both end a step this way.
void TutorialBase::OnFinish() { IsClicked = true; }

namespace {

Platform::Transform* HandTransform(const Platform::Ref<Platform::UI::RectTransform>& hand) {
    auto* h = hand.Get();
    return h ? &h->GetTransform() : nullptr;
}

// Pulses the hand to 0.6 of its scale and back, without end (or once, leaving it pressed).
void Pulse(const Platform::Ref<Platform::UI::RectTransform>& hand, float speedMultiplier, Platform::Ease ease, bool endless) {
    Platform::Transform* t = HandTransform(hand);
    if (!t) return;
    // A speed of 0 or below is taken as 1 to keep the division valid. Speed 2 halves the 0.4 s to
    // 0.2 s.
    const float s = speedMultiplier > 0.0f ? speedMultiplier : 1.0f;
    auto tween = Platform::DOScale(*t, t->LocalScale() * 0.6f, 0.4f / s).SetEase(ease);
    if (endless) tween.SetLoops(-1, Platform::LoopType::Yoyo);
}

void RestoreScale(const Platform::Ref<Platform::UI::RectTransform>& hand, const glm::vec3& scale) {
    if (Platform::Transform* t = HandTransform(hand)) t->SetLocalScale(scale);
}

} // namespace

// The base step always runs with the multiplier 1; the kind's own animation uses the caller's.

// ---- tap ----

void TapTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    // The pulse aims at 0.6 of the present scale, so the scale must be restored first. A hand left
    // at 0.6 would otherwise go on to 0.36.
    RestoreScale(HandImage, _initialScale);
    // A stopped play leaves its handler subscribed; subscribing once keeps one handler.
    InputController::PressOccured.Unsubscribe(this, &TapTutorial::OnPress);
    InputController::PressOccured.Subscribe(this, &TapTutorial::OnPress);
    Pulse(HandImage, speedMultiplier, Platform::Ease::InExpo, true);
}

// One press is enough: the handler removes itself first, so later presses do not reach a finished
// step.
void TapTutorial::OnPress(glm::vec3) {
    InputController::PressOccured.Unsubscribe(this, &TapTutorial::OnPress);
    OnFinish();
    RestoreScale(HandImage, _initialScale);
}

void TapTutorial::OnDestroy() { InputController::PressOccured.Unsubscribe(this, &TapTutorial::OnPress); }

// ---- tap repeatedly ----

void TapRepeatedlyTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    RestoreScale(HandImage, _initialScale);
    InputController::PressOccured.Unsubscribe(this, &TapRepeatedlyTutorial::OnPress);
    InputController::PressOccured.Subscribe(this, &TapRepeatedlyTutorial::OnPress);
    Pulse(HandImage, speedMultiplier, Platform::Ease::InExpo, true);
}

void TapRepeatedlyTutorial::OnPress(glm::vec3) {
    ++_tapCounter;
    // Earlier presses only count. The one that reaches the limit falls through and ends the step.
    if (_tapCounter < _REQUIRED_TAP_BEFORE_FINISH) return;
    InputController::PressOccured.Unsubscribe(this, &TapRepeatedlyTutorial::OnPress);
    OnFinish();
    RestoreScale(HandImage, _initialScale);
}

void TapRepeatedlyTutorial::OnDestroy() { InputController::PressOccured.Unsubscribe(this, &TapRepeatedlyTutorial::OnPress); }

// ---- tap and hold ----

void TapAndHoldTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    RestoreScale(HandImage, _initialScale);
    InputController::PressContinues.Unsubscribe(this, &TapAndHoldTutorial::OnHold);
    InputController::PressContinues.Subscribe(this, &TapAndHoldTutorial::OnHold);
    // Not endless, so the hand stays pressed while the player holds.
    Pulse(HandImage, speedMultiplier, Platform::Ease::InExpo, false);
}

void TapAndHoldTutorial::OnHold(glm::vec3) {
    // Adds the frame time per event, so the required hold is measured in seconds and not in
    // events.
    _timer += Platform::Time::DeltaTime();
    if (_timer < RequiredHoldSeconds) return;
    InputController::PressContinues.Unsubscribe(this, &TapAndHoldTutorial::OnHold);
    OnFinish();
    RestoreScale(HandImage, _initialScale);
}

void TapAndHoldTutorial::OnDestroy() { InputController::PressContinues.Unsubscribe(this, &TapAndHoldTutorial::OnHold); }

// ---- release ----

void ReleaseTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    RestoreScale(HandImage, _initialScale);
    // Same rule as for the tap: remove, then add, so a replay keeps one handler.
    InputController::PressCancelled.Unsubscribe(this, &ReleaseTutorial::OnRelease);
    InputController::PressCancelled.Subscribe(this, &ReleaseTutorial::OnRelease);
    Pulse(HandImage, speedMultiplier, Platform::Ease::OutExpo, true);
}

void ReleaseTutorial::OnRelease(glm::vec3) {
    InputController::PressCancelled.Unsubscribe(this, &ReleaseTutorial::OnRelease);
    OnFinish();
    RestoreScale(HandImage, _initialScale);
}

void ReleaseTutorial::OnDestroy() { InputController::PressCancelled.Unsubscribe(this, &ReleaseTutorial::OnRelease); }

// ---- drag ----

void DragTutorial::Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) {
    TutorialBase::Animate(std::move(onComplete), text, 1.0f);
    using DragSource = Helpers::InputController;
    // Subscribes only when the running scene has a drag source. The flag prevents a second
    // subscription on a replay and tells OnDestroy whether there is one to remove.
    if (!_dragSubscribed && Platform::Engine::Current() &&
        Platform::Engine::Current()->GetScene().FindObjectOfType<DragSource>()) {
        DragSource::DragBegin.Subscribe(this, &DragTutorial::OnDragBegin);
        _dragSubscribed = true;
    }
    // The speed is made positive here because Swing divides by it without a check.
    Swing(MoveAmount, speedMultiplier > 0.0f ? speedMultiplier : 1.0f);
}

// Moves the hand out and back, then calls itself with the opposite sign, so the swing alternates
// sides. With an amount of 100 and speed 2 it goes to 100 in 0.25 s, returns in 0.25 s and then
// heads for -100.
void DragTutorial::Swing(float moveAmount, float speedMultiplier) {
    Platform::UI::RectTransform* hand = HandImage.Get();
    if (!hand) return;
    Platform::Ref<DragTutorial> self = this;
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

// The first drag ends the step. Clearing the flag lets the next Animate subscribe again.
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

namespace Game::Scripts::Controllers {

void TutorialController::Play(Tutorials::TutorialType type, std::function<void()> onComplete, const std::string& text,
                              float speedMultiplier) {
    // Only one tutorial runs at a time; a refused call logs an error and its onComplete is not
    // run.
    if (_activeTutorial) {
        Platform::EngineLog::Error("There is a tutorial which is currently running!");
        return;
    }
    Platform::Ref<Tutorials::TutorialBase> tutorial;
    // Covers both a type with no entry and an entry whose tutorial is gone.
    if (!_tutorialDictionary.TryGetValue(type, tutorial) || !tutorial) {
        Platform::EngineLog::Error(std::string("There is not a tutorial with type: ") + Tutorials::ToString(type));
        return;
    }
    // Marked before Animate, so the completion callback always has the mark to clear.
    _activeTutorial = tutorial;
    Platform::Ref<TutorialController> self = this;
    tutorial->Animate(
        [self, onComplete = std::move(onComplete)] {
            // The mark goes first, so the requester's callback can call Play for the next tutorial
            // without being refused.
            if (auto* me = self.Get()) me->_activeTutorial.Reset();
            if (onComplete) onComplete();
        },
        text, speedMultiplier);
}

void TutorialController::StopActiveTutorial() {
    if (auto* active = _activeTutorial.Get()) {
        // The tutorial ends through its usual wait, so the requester's callback runs for a stopped
        // tutorial too.
        active->OnFinish();
        return;
    }
    Platform::EngineLog::Warning("There is not an active tutorial!");
}

} // namespace Game::Scripts::Controllers
