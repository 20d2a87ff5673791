#pragma once
#include "platform/physics/Collider.h"

namespace Platform {

// A cylinder with hemispherical ends along one local axis. `height` is the full length, ends
// included (a height below twice the radius makes it a sphere).
class CapsuleCollider final : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1; // 0 = X, 1 = Y, 2 = Z

    static void DeclareFields(FieldList<CapsuleCollider>& f);

    Platform::Bounds Bounds() const override;
    ShapeKind Kind() const override { return ShapeKind::Capsule; }
    std::array<float, 4> ShapeParams() const override {
        return {radius, height, static_cast<float>(direction), 0.0f};
    }
    // The axis the capsule runs along (an out-of-range direction counts as Y).
    int Axis() const { return direction >= 0 && direction <= 2 ? direction : 1; }
};

} // namespace Platform
