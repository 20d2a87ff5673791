/*
 * Registers the capsule's radius, height and direction axis under their member names, after the
 * fields inherited from Collider.
 */
#include "platform/physics/CapsuleCollider.h"

#include "platform/core/FieldCodec.h"

namespace Platform {

void CapsuleCollider::DeclareFields(FieldList<CapsuleCollider>& f) {
    f.Inherit<Collider>();
    f.Add("radius", &CapsuleCollider::radius);
    f.Add("height", &CapsuleCollider::height);
    f.Add("direction", &CapsuleCollider::direction);
}

} // namespace Platform
