#pragma once
// A convex hull around a set of points (a mesh's vertices) in the object's local space. Only
// convex mesh colliders exist: `convex` is kept for templates that set it and has no other effect.
// A collider with fewer than four usable points has no shape and takes no part in the simulation.
//
// Without points of its own (as loaded from a scene file) it takes the vertices of the mesh of the
// MeshFilter on its object, read when its shape is built; a new mesh on the filter (another
// primitive, size or SetSharedMesh) rebuilds the shape at the next physics step. Points given with
// SetPoints win over the mesh.
#include <cstdint>
#include <vector>

#include "platform/physics/Collider.h"

namespace Platform {

class MeshCollider final : public Collider {
public:
    bool convex = true;

    static void DeclareFields(FieldList<MeshCollider>& f);

    void SetPoints(std::vector<glm::vec3> points);
    const std::vector<glm::vec3>& Points() const { return _points; }
    // The points the hull is built from: Points(), or the filter's mesh vertices when there are none.
    const std::vector<glm::vec3>& ShapePoints() const;

    Platform::Bounds Bounds() const override;
    ShapeKind Kind() const override { return ShapeKind::ConvexHull; }
    std::array<float, 4> ShapeParams() const override;

private:
    std::vector<glm::vec3> _points;
    uint32_t _version = 0; // counts SetPoints calls (compared through its low 24 bits, exact as a float)
    // The filter's mesh the points came from, when they did (its id's bits, to notice a new mesh).
    const std::vector<glm::vec3>* FilterPoints(uint64_t* id) const;
};

} // namespace Platform
