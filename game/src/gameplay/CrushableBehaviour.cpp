/*
 * Swaps an intact car model for a crushed one the first time an object tagged "Car" enters its
 * trigger, with a sound and a puff of smoke.
 */
#include "game/gameplay/CrushableBehaviour.h"

#include "game/flow/SoundCues.h"
#include "platform/core/EngineLog.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"

void CrushableBehaviour::DeclareFields(Platform::FieldList<CrushableBehaviour>& f) {
    f.Add("_smokeParticle", &CrushableBehaviour::_smokeParticle);
}

void CrushableBehaviour::Start() {
    Platform::Transform& t = GetTransform();
    // The models are found by child order, intact first and crushed second, so reordering the
    // children in the scene would swap their roles.
    if (Platform::Transform* intact = t.GetChild(0)) _currentCar = &intact->GetGameObject();
    if (Platform::Transform* crushed = t.GetChild(1)) _crushedCar = &crushed->GetGameObject();
    // A missing child is reported but not fatal, because the trigger handler checks each model
    // before using it.
    if (!_currentCar || !_crushedCar)
        Platform::EngineLog::Warning("CrushableBehaviour on '" + GetGameObject().Name() +
                                     "' needs two children: the intact and the crushed model.");
}

void CrushableBehaviour::OnTriggerEnter(Platform::Collider& other) {
    if (_crushed || !other.GetGameObject().CompareTag("Car")) return;
    // The flag is set before any effect and never cleared here, so further contacts can't replay
    // the sound or the smoke.
    _crushed = true;
    Game::Scripts::Sound::SoundCues::Played.Raise(Game::Scripts::Sound::SoundCue::CarCrush);
    if (Platform::ParticleSystem* smoke = _smokeParticle.Get()) smoke->Play();
    if (Platform::GameObject* intact = _currentCar.Get()) intact->SetActive(false);
    if (Platform::GameObject* crushed = _crushedCar.Get()) crushed->SetActive(true);
}
