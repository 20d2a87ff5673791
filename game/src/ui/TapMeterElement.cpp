#include "game/ui/TapMeterElement.h"

#include "game/gameplay/CarDriftBehaviour.h"
#include "platform/core/FieldCodec.h"

namespace Game::Scripts::Views::Elements {

void TapMeterElement::DeclareFields(Platform::FieldList<TapMeterElement>& f) {
    f.Add("_meterBar", &TapMeterElement::_meterBar);
}

void TapMeterElement::Awake() {
    _selfImage = GetComponent<Platform::UI::Image>();
    Status.Subscribe(this, &TapMeterElement::OnStatus);
    _statusSubscribed = true;
}

void TapMeterElement::OnDestroy() {
    if (_statusSubscribed) Status.Unsubscribe(this, &TapMeterElement::OnStatus);
    _statusSubscribed = false;
}

void TapMeterElement::OnEnable() {
    Behaviours::CarDriftBehaviour::TapAmountChanged.Subscribe(this, &TapMeterElement::OnTapAmountChanged);
}

void TapMeterElement::OnDisable() {
    Behaviours::CarDriftBehaviour::TapAmountChanged.Unsubscribe(this, &TapMeterElement::OnTapAmountChanged);
}

void TapMeterElement::OnStatus(bool show) {
    if (auto* image = _selfImage.Get()) image->SetEnabled(show);
    if (auto* bar = _meterBar.Get()) bar->SetEnabled(show);
}

void TapMeterElement::OnTapAmountChanged(float amount) {
    if (auto* bar = _meterBar.Get()) bar->SetFillAmount(amount);
}

} // namespace Game::Scripts::Views::Elements
