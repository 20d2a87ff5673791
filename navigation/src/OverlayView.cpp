/*
 * Takes an overlay from opening to closing, with an optional scale tween at both ends. The params
 * stored on opening decide again on closing whether to animate. The animated and plain paths meet
 * in the same finish steps; the close button appears when opening finishes and goes as soon as
 * closing starts. A click asks the overlay manager to close instead of calling this view's Close
 * directly.
 */
#include "navigation/OverlayView.h"

#include "navigation/Nav.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/Transform.h"
#include "platform/motion/Ease.h"

namespace KavroNavigation {

void OverlayView::DeclareFields(Platform::FieldList<OverlayView>& f) {
    f.Inherit<ContentBase>();
    f.Add("CloseButton", &OverlayView::CloseButton);
    f.Add("_closeButtonElements", &OverlayView::_closeButtonElements);
}

void OverlayView::Open(Models::OverlayParamsPtr p) {
    Initialize(std::move(p));
    InternalActivateContent();
}

void OverlayView::OpenOverlay(Models::OverlayParamsPtr p) {
    _animation.Kill();
    // Stored before `p` is moved away; Close reads AnimationEnabled from it later.
    OverlayParams = p;
    Open(std::move(p));
    SetCloseButtonVisibility(false);
    Platform::Transform& t = GetTransform();
    // An earlier animated closing ends at ClosedScale, so the unanimated path needs the scale back
    // at 1.
    t.SetLocalScale(glm::vec3(1.0f));
    if (!OverlayParams || !OverlayParams->AnimationEnabled) {
        FinishOpening();
        return;
    }
    t.SetLocalScale(glm::vec3(ClosedScale));
    _animation = Platform::DOScale(t, glm::vec3(1.0f), OpeningSeconds)
                     .SetEase(Platform::Ease::OutBack)
                     .OnComplete([this] { FinishOpening(); });
}

void OverlayView::Close() {
    _animation.Kill();
    SetCloseButtonVisibility(false);
    if (!OverlayParams || !OverlayParams->AnimationEnabled) {
        FinishClosing();
        return;
    }
    _animation = Platform::DOScale(GetTransform(), glm::vec3(ClosedScale), ClosingSeconds)
                     .SetEase(Platform::Ease::InBack)
                     .OnComplete([this] { FinishClosing(); });
}

void OverlayView::FinishOpening() {
    OnOpened();
    SetCloseButtonVisibility(true);
}

void OverlayView::FinishClosing() {
    ContentBase::Close();
    OnClosed();
}

void OverlayView::CloseButtonClicked() {
    Platform::UI::Button* button = CloseButton.Get();
    if (!button || !button->GetGameObject().ActiveInHierarchy()) return;
    if (OverlayManager* manager = Nav::Overlay()) manager->Close();
}

// Without a button the extra elements stay as they are. OpenOverlay hides before FinishOpening
// shows, so a new subscription follows an unsubscribe.
void OverlayView::SetCloseButtonVisibility(bool visible) {
    Platform::UI::Button* button = CloseButton.Get();
    if (!button) return;
    for (const auto& element : _closeButtonElements)
        if (Platform::GameObject* go = element.Get()) go->SetActive(visible);
    button->GetGameObject().SetActive(visible);
    if (visible) button->onClick.Subscribe(this, &OverlayView::CloseButtonClicked);
    else button->onClick.Unsubscribe(this, &OverlayView::CloseButtonClicked);
}

} // namespace KavroNavigation
