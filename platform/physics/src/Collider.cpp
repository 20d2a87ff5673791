/*
 * Ties colliders to the physics world and works out their world boxes. Enabling registers a
 * collider, and disabling or destroying it takes it out again. The boxes are computed on demand
 * from the transform and the current fields, so they do not depend on a physics step having run. A
 * mesh collider draws its points from its own list or from the object's mesh, and sums up that
 * source in its shape parameters so that a change of points shows as a change of parameters.
 */
#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "PhysicsInternal.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/MeshFilter.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/SphereCollider.h"

namespace Platform {

void Collider::DeclareFields(FieldList<Collider>& f) {
    f.Add("isTrigger", &Collider::isTrigger);
    f.Add("center", &Collider::center);
}

// A set _rec means the collider is still registered. The world may already be gone at this point,
// so it is looked up with a null check.
Collider::~Collider() {
    if (_rec)
        if (PhysicsWorld* world = FindSystem<PhysicsWorld>()) world->RemoveCollider(*this);
}

void Collider::OnEnable() { System<PhysicsWorld>().AddCollider(*this); }

void Collider::OnDisable() {
    if (PhysicsWorld* world = FindSystem<PhysicsWorld>()) world->RemoveCollider(*this);
}

Rigidbody* Collider::AttachedRigidbody() const {
    // A clean record is final: no body there means static scenery, and the hierarchy is not
    // searched. A dirty record may still name an outdated body, so it is passed over.
    if (_rec && !_rec->dirty) return _rec->body ? _rec->body->component : nullptr;
    // Not built yet (or not simulated): the nearest enabled body up the hierarchy.
    for (const Transform* t = &GetTransform(); t; t = t->Parent())
        for (const auto& c : t->GetGameObject().Components())
            if (auto* rb = c->As<Rigidbody>())
                if (rb->IsActiveAndEnabled() && !rb->IsDestroyRequested()) return rb;
    return nullptr;
}

glm::mat4 Collider::WorldMatrix() const { return GetTransform().LocalToWorldMatrix(); }

namespace {

// NaN and infinity become 0, so one bad field value cannot spread through a whole box.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
glm::vec3 Finite(const glm::vec3& v) { return {Finite(v.x), Finite(v.y), Finite(v.z)}; }

// The world box around a local box (centre, half size) under a matrix with rotation and scale.
Bounds TransformBox(const glm::mat4& m, const glm::vec3& center, const glm::vec3& half) {
    const glm::vec3 c = glm::vec3(m * glm::vec4(center, 1.0f));
    // Each world axis sums the absolute share of the three scaled local axes. A box of half size
    // (1, 1, 1) turned 45 degrees about Y gets x and z extents of about 1.414, while y stays 1.
    const glm::vec3 e = glm::abs(glm::vec3(m[0])) * half.x + glm::abs(glm::vec3(m[1])) * half.y + glm::abs(glm::vec3(m[2])) * half.z;
    Bounds b;
    b.center = c;
    b.extents = e;
    return b;
}

float MaxAbs(const glm::vec3& v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); }

} // namespace

Bounds BoxCollider::Bounds() const {
    return TransformBox(WorldMatrix(), Finite(center), glm::abs(Finite(size)) * 0.5f);
}

Bounds SphereCollider::Bounds() const {
    const glm::mat4 m = WorldMatrix();
    const float r = std::abs(Finite(radius)) * MaxAbs(GetTransform().LossyScale());
    Platform::Bounds b;
    b.center = glm::vec3(m * glm::vec4(Finite(center), 1.0f));
    b.extents = glm::vec3(r);
    return b;
}

Bounds CapsuleCollider::Bounds() const {
    const Transform& t = GetTransform();
    const glm::vec3 s = glm::abs(t.LossyScale());
    const int axis = Axis();
    // The radius follows the larger scale of the two axes across the capsule: for axis 1 (Y) those
    // are 2 and 0.
    const float r = std::abs(Finite(radius)) * std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
    // The height includes the round caps, so half of it never drops below the radius; a shorter
    // capsule becomes a sphere.
    const float half = std::max(std::abs(Finite(height)) * s[axis] * 0.5f, r);
    glm::vec3 local(0.0f);
    local[axis] = 1.0f;
    const glm::vec3 dir = t.Rotation() * local;
    const glm::vec3 c = glm::vec3(WorldMatrix() * glm::vec4(Finite(center), 1.0f));
    Platform::Bounds b;
    b.center = c;
    // The inner segment's reach plus the radius on every axis. Upright with height 2, radius 0.5
    // and unit scale, half is 1 and the y extent is 0.5 + 0.5 = 1.
    b.extents = glm::abs(dir) * (half - r) + glm::vec3(r);
    return b;
}

void MeshCollider::SetPoints(std::vector<glm::vec3> points) {
    _points = std::move(points);
    // Changes ShapeParams even when the new list has as many points as the old one.
    ++_version;
}

// The one place physics reads render data: the CPU vertices of the filter's mesh.
const std::vector<glm::vec3>* MeshCollider::FilterPoints(uint64_t* id) const {
    const MeshFilter* filter = GetComponent<MeshFilter>();
    if (!filter) return nullptr;
    const MeshPtr& mesh = filter->sharedMesh();
    if (!mesh) return nullptr;
    if (id) *id = mesh->Id();
    return &mesh->Vertices();
}

const std::vector<glm::vec3>& MeshCollider::ShapePoints() const {
    // Points set by hand win over the filter's mesh; with neither, the empty own list is returned.
    if (!_points.empty()) return _points;
    const std::vector<glm::vec3>* fromMesh = FilterPoints(nullptr);
    return fromMesh ? *fromMesh : _points;
}

std::array<float, 4> MeshCollider::ShapeParams() const {
    std::array<float, 4> params{static_cast<float>(_version & 0xFFFFFFu), 0.0f, 0.0f, 0.0f};
    uint64_t id = 0;
    if (_points.empty() && FilterPoints(&id)) {
        // Exact as floats: 24 bits each, plus a flag so mesh id 0 differs from no mesh.
        params[1] = static_cast<float>(id & 0xFFFFFFu);
        params[2] = static_cast<float>(id >> 24 & 0xFFFFFFu);
        params[3] = 1.0f;
    }
    return params;
}

Bounds MeshCollider::Bounds() const {
    const glm::mat4 m = WorldMatrix();
    const std::vector<glm::vec3>& points = ShapePoints();
    // Without points the loop would leave lo above hi, so the answer is a box of zero size at the
    // object's origin.
    if (points.empty()) return Platform::Bounds(glm::vec3(m[3]), glm::vec3(0.0f));
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (const glm::vec3& p : points) {
        const glm::vec3 w = glm::vec3(m * glm::vec4(Finite(p), 1.0f));
        lo = glm::min(lo, w);
        hi = glm::max(hi, w);
    }
    return Platform::Bounds::FromMinMax(lo, hi);
}

} // namespace Platform
