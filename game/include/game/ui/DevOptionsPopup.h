#pragma once
// The developer options: a popup opened by F1 (Platform::DeveloperKey) or a long press on the
// in-game panel's top-left corner (DevOptionsTrigger). It sets the player level, switches sound ("SoundEnabled") and
// vibration, shows the service client's status and player id, and clears every preference and
// quits. `roofshot prefs` does the same from scripts.
#include <string>

#include "navigation/PopupView.h"
#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventHandlers.h"
#include "platform/ui/Text.h"

namespace Game::Scripts::Views::Popups {

class DevOptionsPopup : public KavroNavigation::PopupView {
public:
    static constexpr const char* ContentType = "DevOptionsPopup";
    static constexpr const char* SoundKey = "SoundEnabled";
    // The two looks of the sound and vibration switches.
    static constexpr Platform::Color SwitchOnColor{0.227f, 0.482f, 1.0f, 1.0f};   // #3A7BFF
    static constexpr Platform::Color SwitchOnText{1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr Platform::Color SwitchOffColor{0.851f, 0.863f, 0.89f, 1.0f}; // #D9DCE3
    static constexpr Platform::Color SwitchOffText{0.353f, 0.376f, 0.439f, 1.0f}; // #5A6070

    Platform::Ref<Platform::UI::Button> _levelDownButton;
    Platform::Ref<Platform::UI::Button> _levelUpButton;
    Platform::Ref<Platform::UI::Text> _levelText;
    Platform::Ref<Platform::UI::Button> _soundButton;
    Platform::Ref<Platform::UI::Text> _soundText;
    Platform::Ref<Platform::UI::Button> _vibrationButton;
    Platform::Ref<Platform::UI::Text> _vibrationText;
    Platform::Ref<Platform::UI::Text> _serviceText;
    Platform::Ref<Platform::UI::Button> _clearAndQuitButton;

    // Opens the popup through the popup manager unless it is already shown; false without one.
    static bool Show();

    using KavroNavigation::PopupView::Open;
    void Open(KavroNavigation::Models::PopupParamsPtr p) override;
    // Closed: a level number changed here is played now.
    void OnClosed() override;

    void LevelDownClicked();
    void LevelUpClicked();
    void SoundClicked();
    void VibrationClicked();
    void ClearAndQuitClicked();
    // Writes the current values into the texts.
    void Refresh();

    static std::string ServiceLine();

    static void DeclareFields(Platform::FieldList<DevOptionsPopup>& f);

protected:
    void Awake() override;
    void OnDestroy() override;
};

// On a small invisible target in the in-game panel's top-left screen corner, where no gameplay
// press lands: a press held there for LongPressSeconds (unscaled) opens the developer options.
class DevOptionsTrigger : public Platform::Component,
                          public Platform::UI::IPointerDownHandler,
                          public Platform::UI::IPointerUpHandler {
public:
    static constexpr float LongPressSeconds = 0.8f;

    void OnPointerDown(Platform::UI::PointerEventData& eventData) override;
    void OnPointerUp(Platform::UI::PointerEventData& eventData) override;

    static void DeclareFields(Platform::FieldList<DevOptionsTrigger>&) {}

protected:
    void Update() override;
    void OnDisable() override;

private:
    bool _held = false;
    float _heldSince = 0.0f;
};

// On the UI root: while it is enabled the developer key opens the developer options.
class DevOptionsKey : public Platform::Component {
public:
    static void DeclareFields(Platform::FieldList<DevOptionsKey>&) {}

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    static void OnPressed();
};

} // namespace Game::Scripts::Views::Popups
