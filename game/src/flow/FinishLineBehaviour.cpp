/*
 * When an object with a CarBehaviour enters the trigger, its driving and exhaust are switched off,
 * this collider is disabled against repeated passes, and PlayerPassed is raised for listeners.
 */
#include "game/flow/FinishLineBehaviour.h"

#include "game/gameplay/CarBehaviour.h"
#include "platform/core/GameObject.h"

namespace Game::Scripts::Behaviours {

void FinishLineBehaviour::Awake() { _selfCollider = GetComponent<Platform::Collider>(); }

void FinishLineBehaviour::OnTriggerEnter(Platform::Collider& other) {
    auto* car = other.GetGameObject().GetComponent<CarBehaviour>();
    if (!car) return;
    car->SetDrivingEnabled(false);
    car->ToggleExhaust(false);
    if (auto* self = _selfCollider.Get()) self->SetEnabled(false);
    PlayerPassed.Raise();
}

} // namespace Game::Scripts::Behaviours
