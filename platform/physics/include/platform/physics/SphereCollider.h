#pragma once
#include "platform/physics/Collider.h"

namespace Platform {

class SphereCollider final : public Collider {
public:
    float radius = 0.5f; // scaled by the largest axis of the object's scale

    static void DeclareFields(FieldList<SphereCollider>& f);

    Platform::Bounds Bounds() const override;
    ShapeKind Kind() const override { return ShapeKind::Sphere; }
    std::array<float, 4> ShapeParams() const override { return {radius, 0.0f, 0.0f, 0.0f}; }
};

} // namespace Platform
