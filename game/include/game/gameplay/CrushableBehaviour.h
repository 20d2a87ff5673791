#pragma once
// A parked car that is swapped for its crushed model, once, when the player's car (tagged "Car")
// enters its trigger. Its first child holds the intact model, its second the crushed one.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/ParticleSystem.h"

class CrushableBehaviour : public Platform::Component {
public:
    static void DeclareFields(Platform::FieldList<CrushableBehaviour>& f);

    bool IsCrushed() const { return _crushed; }

protected:
    void Start() override;
    void OnTriggerEnter(Platform::Collider& other) override;

private:
    Platform::Ref<Platform::ParticleSystem> _smokeParticle;
    bool _crushed = false;
    Platform::Ref<Platform::GameObject> _currentCar;
    Platform::Ref<Platform::GameObject> _crushedCar;
};
