#pragma once
// The top layer above panels and popups; the overlay manager shows one at a time.
//
// OpenOverlay(p) activates the object (Opening) with the close button hidden, then, when
// p->AnimationEnabled, scales it from 0.3 to 1 over 0.3 s (out-back) before OnOpened() (Opened,
// OpenCallback) and showing the close button; without animation both happen at once. Close()
// hides the close button and, as the parameters of the current open say, either deactivates and
// calls OnClosed() at once or first scales to 0.3 over 0.2 s (in-back).
//
// The close button's click asks the overlay manager (Nav::Overlay()) to close its active overlay.
#include <vector>

#include "navigation/ContentBase.h"
#include "platform/core/GameObject.h"
#include "platform/motion/Tween.h"
#include "platform/ui/Button.h"

namespace KavroNavigation {

class OverlayView : public ContentBase {
public:
    static constexpr float ClosedScale = 0.3f;
    static constexpr float OpeningSeconds = 0.3f;
    static constexpr float ClosingSeconds = 0.2f;

    Platform::Ref<Platform::UI::Button> CloseButton;
    // The parameters of the current open.
    Models::OverlayParamsPtr OverlayParams;

    using ContentBase::Open;

    // Initialize, then InternalActivateContent. Derived overlays override it to fill their content.
    virtual void Open(Models::OverlayParamsPtr p);
    // With a close button whose object is active: asks the overlay manager to close its active
    // overlay.
    virtual void CloseButtonClicked();
    // Shows or hides the close button and its elements (nothing at all without a close button).
    virtual void SetCloseButtonVisibility(bool visible);

    // Stores p, Open(p), hides the close button, resets the scale, then opens at once or animates.
    void OpenOverlay(Models::OverlayParamsPtr p);
    // Hides the close button, then closes at once or animated, as the current open's parameters say.
    void Close() override;
    void CloseOverlay() { Close(); }

    static void DeclareFields(Platform::FieldList<OverlayView>& f);

protected:
    std::vector<Platform::Ref<Platform::GameObject>> _closeButtonElements;

private:
    void FinishOpening();
    void FinishClosing();

    Platform::Tween _animation;
};

} // namespace KavroNavigation
