#pragma once
// The drift's charge meter. It stays on an active object and is shown and hidden by switching
// its images' drawing (Activate / Deactivate reach every meter); while enabled it follows the
// drift launch's tap amount, and its countdown text shows the whole seconds left to charge (none
// once the car is launched).
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/StaticEvent.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace Game::Scripts::Views::Elements {

class TapMeterElement : public Platform::Component {
public:
    static inline Platform::StaticEvent<bool> Status;

    Platform::Ref<Platform::UI::Image> _meterBar;
    Platform::Ref<Platform::UI::Image> _selfImage;
    Platform::Ref<Platform::UI::Text> _countdownText; // may be absent

    static void Activate() { Status.Raise(true); }
    static void Deactivate() { Status.Raise(false); }

    static void DeclareFields(Platform::FieldList<TapMeterElement>& f);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void OnStatus(bool show);
    void OnTapAmountChanged(float amount);
    void OnCountdownChanged(float secondsLeft);

    bool _statusSubscribed = false;
};

} // namespace Game::Scripts::Views::Elements
