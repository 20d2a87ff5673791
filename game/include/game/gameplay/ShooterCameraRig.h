#pragma once
// Frames a fight for the shooter camera: every frame it stands at the player, turned to face the
// enemies still standing on the platform, and puts the aim point between the player and them.
// The shooter camera follows the rig (in the rig's axes, so it looks over the player's shoulder)
// and looks at the aim point, so the player and the platform's enemies share the picture
// however the platform is turned. Without standing enemies it keeps its last framing.
//
// With the shooter camera named (_camera) the rig composes the picture for the screen it is
// shown on: the standing enemies, where they stand and where they take cover and peek, fit
// between side margins of the picture (the rig steps back behind the player until they do), and
// their middle sits at _enemiesHeight of the picture's height, above the hints in its middle.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Transform.h"
#include "platform/graphics/VirtualCamera.h"

namespace Game::Scripts::Behaviours {

class PlayerBehaviour;

class ShooterCameraRig : public Platform::Component {
public:
    Platform::Ref<PlayerBehaviour> _player;
    Platform::Ref<Platform::Transform> _aim;
    // Without a camera: where the aim point sits on the way from the player to the enemies'
    // middle (0..1), and its height above that way.
    float _aimShare = 0.6f;
    float _aimHeight = 1.0f;
    // The camera that follows the rig and looks at the aim point; may be absent (see above).
    Platform::Ref<Platform::VirtualCamera> _camera;
    // Where the middle of the enemies' bodies sits in the picture, 0 at the bottom, 1 at the top.
    float _enemiesHeight = 0.68f;
    // The share of the picture's width kept clear of enemies at either side.
    float _sideMargin = 0.1f;
    // How far behind the player the rig may step to fit the enemies in.
    float _maxPullBack = 20.0f;

    static constexpr float BodyHalfWidth = 0.6f; // an enemy's arms, from its middle
    static constexpr float BodyMiddle = 1.05f;   // half an enemy's height, hat included
    static constexpr float PullBackStep = 0.25f;

    static void DeclareFields(Platform::FieldList<ShooterCameraRig>& f);

    // Places the rig and the aim point for the current fight; false when nobody stands.
    bool Frame();

protected:
    void LateUpdate() override { Frame(); }
};

} // namespace Game::Scripts::Behaviours
