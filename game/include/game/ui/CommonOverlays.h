#pragma once
// The screens every game on the service layer carries: the loading and no-internet overlays, the
// update-required popup and the tracking-consent overlay that explains the system's tracking
// prompt before it appears. They are opened by content type (CommonContentTypes) through the
// navigation managers; CommonUiController wires the service events to them.
#include <memory>
#include <optional>
#include <string>

#include "foundation/KavLog.h"
#include "navigation/OverlayView.h"
#include "navigation/PopupView.h"
#include "platform/core/Color.h"
#include "platform/core/Fields.h"
#include "platform/motion/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "service_client/KavGmIDFAController.h"
#include "service_client/RemoteSettings/RemoteVariable.h"

namespace Game::Scripts::Views::Overlays {

class IDFAAuthorizationOverlayParams : public KavroNavigation::Models::OverlayParams {
public:
    IDFAAuthorizationOverlayParams(bool openedAtStart, bool isInitial, std::string contentType, bool ignoreCloseButton,
                                   bool showBackgroundImage, bool animationEnabled)
        : OverlayParams(std::move(contentType), ignoreCloseButton, showBackgroundImage, animationEnabled),
          OpenedAtStart(openedAtStart),
          IsInitial(isInitial) {}

    bool OpenedAtStart = false;
    bool IsInitial = false;
};

class LoadingOverlay : public KavroNavigation::OverlayView {
public:
    static void DeclareFields(Platform::FieldList<LoadingOverlay>& f) { f.Inherit<KavroNavigation::OverlayView>(); }
};

// Closes itself when the connection comes back.
class NoInternetOverlay : public KavroNavigation::OverlayView {
public:
    using KavroNavigation::OverlayView::Open;
    void Open(KavroNavigation::Models::OverlayParamsPtr p) override;
    void Close() override;
    void OnInternetStatusChanged(bool hasConnection);

    static void DeclareFields(Platform::FieldList<NoInternetOverlay>& f) { f.Inherit<KavroNavigation::OverlayView>(); }

protected:
    void OnDestroy() override;
};

class IDFAAuthorizationOverlay : public KavroNavigation::OverlayView {
public:
    static constexpr float GlowSeconds = 0.6f;
    static constexpr const char* DefaultHeader =
        "<b><color=#02CE55>Allow now</color></b>, so you will not be distracted by random ads later!";
    static constexpr const char* DefaultDescription = "97% of users want to see tailored ads.";

    std::string _totalShowCountKey = "attOverlayTotalShowCountKey";
    Platform::Ref<Platform::UI::Text> _headerText;
    Platform::Ref<Platform::UI::Text> _descriptionText;
    Platform::Ref<Platform::UI::Image> _glowImage;
    Platform::Ref<Platform::UI::Button> _allowButton;
    Platform::Ref<Platform::UI::Button> _laterButton;

    using KavroNavigation::OverlayView::Open;
    void Open(KavroNavigation::Models::OverlayParamsPtr p) override;
    void Close() override;
    void AllowClicked();
    void LaterClicked();
    void OnAuthorizationStatusChanged(KavroGM::IDFAAuthorizationStatus status);
    void ReportDecision(const std::string& decision);

    int32_t TotalShowCount() const;
    bool IsGlowing() const { return _glowTween.IsActive(); }
    // The flags of the current open; both false (with an error line at the open) without them.
    bool OpenedAtStart() const { return _params && _params->OpenedAtStart; }
    bool IsInitial() const { return _params && _params->IsInitial; }

    static void DeclareFields(Platform::FieldList<IDFAAuthorizationOverlay>& f);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    // Builds the remote texts, records the glow colour and binds the buttons, once.
    void EnsureCreated();
    void StopGlow();

    std::unique_ptr<KavroGM::RemoteSettings::RemoteString> _headerString;
    std::unique_ptr<KavroGM::RemoteSettings::RemoteString> _descriptionString;
    std::shared_ptr<IDFAAuthorizationOverlayParams> _params;
    Platform::Tween _glowTween;
    Platform::Color _initialGlowColor;
    bool _subscribed = false;
    bool _decided = false; // Allow or Later was tapped since the open
    KavroLog::KavLog Log{"IDFAAuthorizationOverlay", KavroLog::DebugLevels::Debug};
};

} // namespace Game::Scripts::Views::Overlays

namespace Game::Scripts::Views::Popups {

// Tells the player to update; OK opens the store page and the popup stays.
class UpdateRequiredPopup : public KavroNavigation::PopupView {
public:
    Platform::Ref<Platform::UI::Button> _okButton;

    void OnOkButtonClicked();

    static void DeclareFields(Platform::FieldList<UpdateRequiredPopup>& f);

protected:
    void Awake() override;
    void OnDestroy() override;
};

} // namespace Game::Scripts::Views::Popups
