/*
 * Turns the hatch's local rotation to its open or closed angles over ToggleDuration, starting from
 * wherever it stands.
 */
#include "game/gameplay/HatchBehaviour.h"

#include "platform/core/FieldCodec.h"
#include "platform/core/Transform.h"
#include "platform/motion/Tween.h"

namespace Game::Scripts::Behaviours {

void HatchBehaviour::DeclareFields(Platform::FieldList<HatchBehaviour>& f) {
    f.Add("_openRotation", &HatchBehaviour::_openRotation);
    f.Add("_closeRotation", &HatchBehaviour::_closeRotation);
}

void HatchBehaviour::ToggleHatch(bool open) {
    Platform::Transform& t = GetTransform();
    // Ends a turn still running; otherwise a quick close after an open would leave two tweens
    // writing the same rotation.
    Platform::DOKill(t);
    Platform::DOLocalRotateQuaternion(t, Platform::QuaternionFromEuler(open ? _openRotation : _closeRotation), ToggleDuration);
}

} // namespace Game::Scripts::Behaviours
