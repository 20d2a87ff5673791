#pragma once
// A pane of glass held in its frame as a kinematic trigger; whatever enters knocks it out along
// the world forward axis.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"

namespace Game::Scripts::Behaviours {

class BreakableGlassBehaviour : public Platform::Component {
public:
    // The push is forward × a whole number drawn from [200, 400).
    static constexpr int MinPush = 200;
    static constexpr int MaxPushExclusive = 400;

    static void DeclareFields(Platform::FieldList<BreakableGlassBehaviour>& f);

    // Set-up tool: takes the pane's body and collider from its object.
    void GetComponents();

protected:
    void Awake() override;
    void OnTriggerEnter(Platform::Collider& other) override;

private:
    Platform::Ref<Platform::Rigidbody> _rigidbody;
    Platform::Ref<Platform::MeshCollider> _meshCollider;
};

} // namespace Game::Scripts::Behaviours
