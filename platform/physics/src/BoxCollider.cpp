/*
 * Registers the box's size for loading, after the fields it inherits from Collider.
 */
#include "platform/physics/BoxCollider.h"

#include "platform/core/FieldCodec.h"

namespace Platform {

void BoxCollider::DeclareFields(FieldList<BoxCollider>& f) {
    f.Inherit<Collider>();
    f.Add("size", &BoxCollider::size);
}

} // namespace Platform
