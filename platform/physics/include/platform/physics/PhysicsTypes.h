#pragma once
// Plain records the physics layer hands out: world boxes, contacts, query hits.
#include <array>
#include <glm/glm.hpp>

namespace Platform {

class Collider;
class Rigidbody;
class GameObject;
class Transform;

// An axis-aligned box in world space.
struct Bounds {
    glm::vec3 center{0.0f};
    glm::vec3 extents{0.0f}; // half the size

    Bounds() = default;
    Bounds(const glm::vec3& c, const glm::vec3& size) : center(c), extents(size * 0.5f) {}
    static Bounds FromMinMax(const glm::vec3& min, const glm::vec3& max) { return Bounds((min + max) * 0.5f, max - min); }

    glm::vec3 Size() const { return extents * 2.0f; }
    glm::vec3 Min() const { return center - extents; }
    glm::vec3 Max() const { return center + extents; }
    // Points on the surface count as inside.
    bool Contains(const glm::vec3& p) const {
        const glm::vec3 d = glm::abs(p - center);
        return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
    }
    bool Intersects(const Bounds& o) const {
        const glm::vec3 d = glm::abs(o.center - center);
        const glm::vec3 e = extents + o.extents;
        return d.x <= e.x && d.y <= e.y && d.z <= e.z;
    }
    void Encapsulate(const glm::vec3& p) { *this = FromMinMax(glm::min(Min(), p), glm::max(Max(), p)); }
};

// How a push changes a body's motion (the mass only matters for Force and Impulse).
enum class ForceMode {
    Force,          // continuous, over the next step: dv = F * dt / m
    Acceleration,   // continuous, mass ignored: dv = a * dt
    Impulse,        // at once: dv = J / m
    VelocityChange, // at once, mass ignored: dv = v
};

// Whether a query reports trigger colliders. UseGlobal follows Physics::QueriesHitTriggers()
// (false unless a game turns it on).
enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

struct ContactPoint {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f}; // from the other collider towards this one
    float separation = 0;   // negative while the shapes overlap
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// What a collision callback receives. Pointers stay valid for the callback's duration (objects
// destroyed by callbacks go away at the end of the frame).
struct Collision {
    static constexpr int MaxContacts = 4;

    Collider* collider = nullptr;   // the other collider
    Rigidbody* rigidbody = nullptr; // the other collider's body; null for static scenery
    GameObject* gameObject = nullptr;
    Transform* transform = nullptr;
    glm::vec3 relativeVelocity{0.0f}; // the other body's velocity minus this one's
    glm::vec3 impulse{0.0f};          // total impulse the solver applied at the contacts this step
    int contactCount = 0;
    std::array<ContactPoint, MaxContacts> contacts{};

    // Out-of-range indices are clamped (a contact-less record answers an empty point).
    const ContactPoint& GetContact(int i) const {
        return contacts[static_cast<size_t>(i < 0 ? 0 : (i >= MaxContacts ? MaxContacts - 1 : i))];
    }
};

struct RaycastHit {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    float distance = 0; // along the cast direction: how far the ray (or sphere centre) travelled
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;
    Transform* transform = nullptr;
};

} // namespace Platform
