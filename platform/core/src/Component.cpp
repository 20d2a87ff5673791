#include "platform/core/Component.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace Platform {

Component::~Component() = default;

Transform& Component::GetTransform() const { return _gameObject->GetTransform(); }
const std::string& Component::Name() const { return _gameObject->Name(); }

bool Component::IsActiveAndEnabled() const {
    return _enabled && !_destroyed && _gameObject && _gameObject->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    Scene& scene = _gameObject->GetScene();
    if (scene.InBatch() || !_awoken || !_gameObject->ActiveInHierarchy() || _destroyed) return;
    if (enabled) scene.ActivateComponent(this);
    else scene.DeactivateComponent(this);
}

RoutineId Component::StartRoutine(Routine routine) { return Engine::Get().Routines().Start(std::move(routine), this); }
void Component::StopRoutine(RoutineId id) { Engine::Get().Routines().Stop(id); }
void Component::StopAllRoutines() { Engine::Get().Routines().StopAll(this); }

void ComponentAccess::CallStart(Component& c) {
    if (c._started) return;
    c._started = true;
    c.Start();
}

} // namespace Platform
