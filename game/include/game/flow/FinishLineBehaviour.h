#pragma once
// A trigger across the track: the car entering it stops and the line fires once.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/StaticEvent.h"
#include "platform/physics/Collider.h"

namespace Game::Scripts::Behaviours {

class FinishLineBehaviour : public Platform::Component {
public:
    static inline Platform::StaticEvent<> PlayerPassed;

    static void DeclareFields(Platform::FieldList<FinishLineBehaviour>&) {}

protected:
    void Awake() override;
    void OnTriggerEnter(Platform::Collider& other) override;

private:
    Platform::Ref<Platform::Collider> _selfCollider;
};

} // namespace Game::Scripts::Behaviours
