/*
 * Declares the sphere's fields: those inherited from Collider, then its own radius.
 */
#include "platform/physics/SphereCollider.h"

#include "platform/core/FieldCodec.h"

namespace Platform {

void SphereCollider::DeclareFields(FieldList<SphereCollider>& f) {
    f.Inherit<Collider>();
    f.Add("radius", &SphereCollider::radius);
}

} // namespace Platform
