#include "ContentLayers.h"

#include "platform/core/Layers.h"
#include "platform/physics/Physics.h"

namespace Roofshot::App {

void ConfigureContentLayers() {
    using namespace ContentLayers;
    using Platform::LayerMask;
    using Platform::Physics;
    LayerMask::SetLayerName(Enemy, "Enemy");
    LayerMask::SetLayerName(Bullet, "Bullet");
    LayerMask::SetLayerName(Player, "Player");
    LayerMask::SetLayerName(Ragdoll, "Ragdoll");
    LayerMask::SetLayerName(Car, "Car");
    LayerMask::SetLayerName(TrackTrigger, "TrackTrigger");
    constexpr int TriggerObject = 8; // breakables: a bullet entering one breaks it
    for (int layer = 0; layer < LayerMask::LayerCount; ++layer)
        if (layer != TriggerObject) Physics::IgnoreLayerCollision(Bullet, layer);
    // Bones rest inside their bodies (and the player's inside the car) until the ragdoll falls.
    for (int layer : {Enemy, Player, Car, Ragdoll}) Physics::IgnoreLayerCollision(Ragdoll, layer);
    Physics::IgnoreLayerCollision(Player, Car);
    // The landing zones hold the enemies standing on them: only the car's contacts count.
    for (int layer = 0; layer < LayerMask::LayerCount; ++layer)
        if (layer != Car) Physics::IgnoreLayerCollision(TrackTrigger, layer);
}

} // namespace Roofshot::App
