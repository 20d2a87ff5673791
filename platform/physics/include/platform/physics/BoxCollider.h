#pragma once
#include "platform/physics/Collider.h"

namespace Platform {

class BoxCollider final : public Collider {
public:
    glm::vec3 size{1.0f}; // full edge lengths in the object's local space

    static void DeclareFields(FieldList<BoxCollider>& f);

    Platform::Bounds Bounds() const override;
    ShapeKind Kind() const override { return ShapeKind::Box; }
    std::array<float, 4> ShapeParams() const override { return {size.x, size.y, size.z, 0.0f}; }
};

} // namespace Platform
