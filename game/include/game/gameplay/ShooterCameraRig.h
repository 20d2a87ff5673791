#pragma once
// Frames a fight for the shooter camera: every frame it stands at the player, turned to face the
// enemies still standing on the platform, and puts the aim point between the player and them.
// The shooter camera follows the rig (in the rig's axes, so it looks over the player's shoulder)
// and looks at the aim point, so the player and the platform's enemies share the picture
// however the platform is turned. Without standing enemies it keeps its last framing.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Transform.h"

namespace Game::Scripts::Behaviours {

class PlayerBehaviour;

class ShooterCameraRig : public Platform::Component {
public:
    Platform::Ref<PlayerBehaviour> _player;
    Platform::Ref<Platform::Transform> _aim;
    // Where the aim point sits on the way from the player to the enemies' middle (0..1).
    float _aimShare = 0.6f;
    // Height of the aim point above that way.
    float _aimHeight = 1.0f;

    static void DeclareFields(Platform::FieldList<ShooterCameraRig>& f);

    // Places the rig and the aim point for the current fight; false when nobody stands.
    bool Frame();

protected:
    void LateUpdate() override { Frame(); }
};

} // namespace Game::Scripts::Behaviours
