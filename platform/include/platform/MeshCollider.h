#pragma once
// A convex hull around a set of points (a mesh's vertices) in the object's local space. Only
// convex mesh colliders exist: `convex` is kept for templates that set it and has no other effect.
// A collider with fewer than four usable points has no shape and takes no part in the simulation.
#include <cstdint>
#include <vector>

#include "platform/Collider.h"

namespace Platform {

class MeshCollider final : public Collider {
public:
    bool convex = true;

    static void DeclareFields(FieldList<MeshCollider>& f) {
        f.Inherit<Collider>();
        f.Add("convex", &MeshCollider::convex, true);
    }

    void SetPoints(std::vector<glm::vec3> points);
    const std::vector<glm::vec3>& Points() const { return _points; }

    Platform::Bounds Bounds() const override;
    ShapeKind Kind() const override { return ShapeKind::ConvexHull; }
    std::array<float, 4> ShapeParams() const override { return {static_cast<float>(_version & 0xFFFFFFu), 0.0f, 0.0f, 0.0f}; }

private:
    std::vector<glm::vec3> _points;
    uint32_t _version = 0; // counts SetPoints calls (compared through its low 24 bits, exact as a float)
};

} // namespace Platform
