#pragma once
// A trigger across the track: the car entering it stops and the line fires once.
#include "platform/Collider.h"
#include "platform/Component.h"
#include "platform/Fields.h"
#include "platform/StaticEvent.h"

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
