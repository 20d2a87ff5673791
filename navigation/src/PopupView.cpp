/*
 * Plays a popup's opening and closing as scale tweens and reports their ends through OnOpened and
 * OnClosed. PopupManager drives it: opening and restoring share the same steps once the content is
 * active, and a normal closing reaches ContentBase::Close when its tween completes. The close
 * button is hidden while either tween runs, and its click goes back through the manager.
 */
#include "navigation/PopupView.h"

#include "navigation/Nav.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/Transform.h"
#include "platform/motion/Ease.h"

namespace KavroNavigation {

void PopupView::DeclareFields(Platform::FieldList<PopupView>& f) {
    f.Inherit<ContentBase>();
    f.Add("CloseButton", &PopupView::CloseButton);
    f.Add("_closeButtonElements", &PopupView::_closeButtonElements);
}

bool PopupView::OpenPopup(Models::PopupParamsPtr p) {
    Open(std::move(p));
    SetCloseButtonVisibility(false);
    OpeningAnimation();
    return true;
}

bool PopupView::RestorePopup(std::any info) {
    Restore(info);
    SetCloseButtonVisibility(false);
    OpeningAnimation();
    return true;
}

// Unlike Open, this calls no Initialize, and the restore data isn't read here.
void PopupView::Restore(const std::any& /*info*/) { InternalActivateContent(); }

void PopupView::Open(Models::PopupParamsPtr p) {
    Initialize(std::move(p));
    InternalActivateContent();
}

void PopupView::Close() {
    SetCloseButtonVisibility(false);
    ClosingAnimation();
}

void PopupView::ClosePopup() { Close(); }

// Takes the last steps of a completed closing at once. The tween is killed first so that it
// doesn't go on scaling a closed view.
void PopupView::ClosePopupNow() {
    _animation.Kill();
    SetCloseButtonVisibility(false);
    ContentBase::Close();
    OnClosed();
}

void PopupView::CloseButtonClicked() {
    Platform::UI::Button* button = CloseButton.Get();
    if (!button || !button->GetGameObject().ActiveInHierarchy()) return;
    if (PopupManager* manager = Nav::Popup()) manager->Close();
}

void PopupView::OpeningAnimation() {
    _animation.Kill();
    Platform::Transform& t = GetTransform();
    // Opening starts from ClosedScale wherever an interrupted tween left the scale.
    t.SetLocalScale(glm::vec3(ClosedScale));
    _animation = Platform::DOScale(t, glm::vec3(1.0f), OpeningSeconds)
                     .SetEase(Platform::Ease::OutBack)
                     .OnComplete([this] { OnOpeningAnimationComplete(); });
}

void PopupView::ClosingAnimation() {
    _animation.Kill();
    _animation = Platform::DOScale(GetTransform(), glm::vec3(ClosedScale), ClosingSeconds)
                     .SetEase(Platform::Ease::InBack)
                     .OnComplete([this] { OnClosingAnimationComplete(); });
}

// The tween's target is this view's transform, so these never run after the view is gone.
void PopupView::OnOpeningAnimationComplete() {
    OnOpened();
    SetCloseButtonVisibility(true);
}

void PopupView::OnClosingAnimationComplete() {
    ContentBase::Close();
    OnClosed();
}

// A view without a button leaves its _closeButtonElements untouched. Hiding also unsubscribes, so
// the show that ends an opening doesn't stack a second click handler on an earlier one.
void PopupView::SetCloseButtonVisibility(bool visible) {
    Platform::UI::Button* button = CloseButton.Get();
    if (!button) return;
    for (const auto& element : _closeButtonElements)
        if (Platform::GameObject* go = element.Get()) go->SetActive(visible);
    button->GetGameObject().SetActive(visible);
    if (visible) button->onClick.Subscribe(this, &PopupView::CloseButtonClicked);
    else button->onClick.Unsubscribe(this, &PopupView::CloseButtonClicked);
}

} // namespace KavroNavigation
