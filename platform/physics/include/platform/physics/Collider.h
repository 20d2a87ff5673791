#pragma once
// Base of the collision shapes. A collider moves with the nearest enabled Rigidbody on its object
// or a parent (its attached rigidbody); without one it is static scenery that still follows its
// transform when the game moves it. A trigger collider reports overlaps (OnTriggerEnter/Exit)
// instead of colliding.
//
// Field edits (isTrigger, center, sizes, the object's layer and scale, re-parenting) take effect at
// the next physics step. Disabling a collider or its object removes it at once: it reports no
// exit for the overlaps it had.
#include <array>
#include <glm/glm.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/physics/PhysicsTypes.h"

namespace Platform {

namespace PhysicsDetail {
struct ColliderRec;
struct WorldState;
}

class Rigidbody;

class Collider : public Component {
public:
    enum class ShapeKind { Box, Sphere, Capsule, ConvexHull };

    bool isTrigger = false;
    glm::vec3 center{0.0f}; // in the object's local space (scaled with it)

    static void DeclareFields(FieldList<Collider>& f);

    ~Collider() override;

    // The body this collider moves with, or null for static scenery.
    Rigidbody* AttachedRigidbody() const;
    // The world-space box around the shape at the transform's current pose.
    virtual Platform::Bounds Bounds() const = 0;

    virtual ShapeKind Kind() const = 0;
    // The shape's own dimensions, compared each step to notice edits.
    virtual std::array<float, 4> ShapeParams() const = 0;

protected:
    Collider() = default;
    void OnEnable() override;
    void OnDisable() override;

    // The object's local-to-world matrix (position, rotation, scale).
    glm::mat4 WorldMatrix() const;

private:
    friend class PhysicsWorld;
    friend struct PhysicsDetail::WorldState;
    PhysicsDetail::ColliderRec* _rec = nullptr;
};

} // namespace Platform
