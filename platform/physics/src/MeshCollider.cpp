/*
 * Registers the convex flag after the inherited fields; the point list is not registered.
 */
#include "platform/physics/MeshCollider.h"

#include "platform/core/FieldCodec.h"

namespace Platform {

void MeshCollider::DeclareFields(FieldList<MeshCollider>& f) {
    f.Inherit<Collider>();
    f.Add("convex", &MeshCollider::convex);
}

} // namespace Platform
