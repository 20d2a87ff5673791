#pragma once
// A dialog shown by the popup manager, one at a time, from its wait list.
//
// Opening: Open(p) activates the object (Opening), the close button is hidden, the view scales
// from 0.3 to 1 over 0.3 s (out-back, game time); then OnOpened() (Opened, OpenCallback) and the
// close button appears. Closing: the close button is hidden, the view scales to 0.3 over 0.2 s
// (in-back); then the object is deactivated and OnClosed() runs (Closed, CloseCallback).
// ClosePopupNow skips the animation. Starting an animation ends the one still running, so a
// popup closed while it opens never reports Opened for that open.
//
// The close button (optional) and the objects in _closeButtonElements are visible only between
// the end of the opening and the start of the close; its click closes the active popup through
// Nav::Popup(). The click listener is registered only while the button is visible.
#include <any>
#include <vector>

#include "navigation/ContentBase.h"
#include "platform/core/GameObject.h"
#include "platform/motion/Tween.h"
#include "platform/ui/Button.h"

namespace KavroNavigation {

class PopupView : public ContentBase {
public:
    static constexpr float ClosedScale = 0.3f;
    static constexpr float OpeningSeconds = 0.3f;
    static constexpr float ClosingSeconds = 0.2f;

    Platform::Ref<Platform::UI::Button> CloseButton;

    using ContentBase::Open;

    // Open(p), hide the close button, start the opening animation. True; derived views may
    // return false to refuse (the manager then reports the open as refused).
    virtual bool OpenPopup(Models::PopupParamsPtr p);
    // Restore(info), hide the close button, start the opening animation. True.
    virtual bool RestorePopup(std::any info);
    // Activates the content again with the parameters of the previous open; info is for derived
    // views.
    virtual void Restore(const std::any& info);
    // Initialize, then InternalActivateContent. Derived popups override it to fill their content.
    virtual void Open(Models::PopupParamsPtr p);
    // Close() (animated).
    virtual void ClosePopup();
    // Hides the close button, deactivates at once, then OnClosed().
    virtual void ClosePopupNow();
    // With a close button whose object is active: asks the popup manager to close its active
    // popup. Otherwise nothing.
    virtual void CloseButtonClicked();
    virtual void OpeningAnimation();
    virtual void ClosingAnimation();
    // Hides the close button, then plays the closing animation.
    void Close() override;

    // Shows or hides the close button and its elements (nothing at all without a close button).
    void SetCloseButtonVisibility(bool visible);
    // Forgets the close callback of the current open.
    void CleanCloseCallback() { CloseCallback.Clear(); }

    static void DeclareFields(Platform::FieldList<PopupView>& f);

protected:
    // Shown and hidden together with the close button.
    std::vector<Platform::Ref<Platform::GameObject>> _closeButtonElements;

private:
    void OnOpeningAnimationComplete();
    void OnClosingAnimationComplete();

    Platform::Tween _animation;
};

} // namespace KavroNavigation
