// The collider records: registration, the Bullet shape built from a collider's fields, and its
// role (static scenery, a trigger's ghost, or a solid part of its body).
#include <algorithm>
#include <cmath>
#include <string>

#include "PhysicsInternal.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/SphereCollider.h"

namespace Platform {

using namespace PhysicsDetail;

namespace {

// Turns NaN and infinity into 0, so a broken center value cannot spread through the transform that
// Rebuild makes from it.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Bakes the world scale into the shape itself, so the Bullet object carries only rotation and
// position. Sets bad when any size or point was not finite. Returns null for a hull without
// volume; the box, sphere and capsule cases always yield a shape, because their sizes are clamped
// from below.
std::unique_ptr<btCollisionShape> BuildShape(const Collider& col, const glm::vec3& scaleIn, bool& bad) {
    const glm::vec3 s = glm::abs(scaleIn);
    bad = false;
    auto finite = [&](float v) {
        if (!std::isfinite(v)) {
            bad = true;
            return 0.0f;
        }
        return std::abs(v);
    };
    constexpr float MinSize = 1e-4f; // degenerate shapes upset the distance algorithms
    switch (col.Kind()) {
    case Collider::ShapeKind::Box: {
        const auto& box = static_cast<const BoxCollider&>(col);
        // Bullet takes half extents. Size (2, 1, 0) under scale (1, 3, 1) gives (1, 1.5, 0.0001):
        // the flat side is raised to MinSize.
        const glm::vec3 half = glm::max(glm::vec3(finite(box.size.x), finite(box.size.y), finite(box.size.z)) * s * 0.5f,
                                        glm::vec3(MinSize));
        return std::make_unique<btBoxShape>(ToBt(half));
    }
    case Collider::ShapeKind::Sphere: {
        const auto& sphere = static_cast<const SphereCollider&>(col);
        // A sphere cannot be stretched, so the largest axis scale wins: radius 0.5 under scale (1,
        // 2, 1) becomes 1.
        const float r = std::max(finite(sphere.radius) * std::max({s.x, s.y, s.z}), MinSize);
        return std::make_unique<btSphereShape>(r);
    }
    case Collider::ShapeKind::Capsule: {
        const auto& cap = static_cast<const CapsuleCollider&>(col);
        const int axis = cap.Axis();
        // The radius follows the larger scale of the two axes across the capsule; the scale along
        // it affects only the height.
        const float r = std::max(finite(cap.radius) * std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]), MinSize);
        // The collider's height includes both round caps, Bullet's does not. Height 2 with radius
        // 0.5 leaves a cylinder of 1; height 0.8 would leave -0.2, which becomes 0, and the shape
        // is then a plain sphere.
        const float cylinder = std::max(finite(cap.height) * s[axis] - 2.0f * r, 0.0f);
        if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cylinder);
        if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cylinder);
        return std::make_unique<btCapsuleShape>(r, cylinder);
    }
    case Collider::ShapeKind::ConvexHull: {
        const auto& mesh = static_cast<const MeshCollider&>(col);
        auto hull = std::make_unique<btConvexHullShape>();
        int used = 0;
        for (const glm::vec3& p : mesh.ShapePoints()) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                bad = true;
                continue;
            }
            // The signed scale is used here, unlike the symmetric shapes above, so that a negative
            // scale mirrors the hull. Passing false puts off the bounding box update until
            // recalcLocalAabb after the loop, instead of repeating it for each point.
            hull->addPoint(ToBt(p * scaleIn), false);
            ++used;
        }
        if (used < 4) return nullptr;
        hull->recalcLocalAabb();
        hull->optimizeConvexHull();
        if (hull->getNumPoints() < 4) return nullptr; // flat or a single point: no volume to collide with
        hull->setMargin(0.01f);                        // the default 0.04 would fatten small fragments visibly
        return hull;
    }
    }
    return nullptr;
}

// Thinnest side of the shape's box in its own frame. CollectPairs compares a body's movement with
// half of it to decide whether a step could have jumped over a trigger.
float MinExtent(const btCollisionShape& shape) {
    btVector3 lo, hi;
    shape.getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = hi - lo;
    return std::min({size.x(), size.y(), size.z()});
}

} // namespace

namespace PhysicsDetail {

// Hands out a record under an id that stays the same for as long as the collider is registered.
// The id is the index into slots and a part of the pair keys, so freed ids come back only through
// freeIds, which CompareAndQueue refills. No shape exists yet; the record is only queued as dirty.
ColliderRec& WorldState::NewCollider(Collider& col) {
    uint32_t id;
    if (!freeIds.empty()) {
        id = freeIds.back();
        freeIds.pop_back();
    } else {
        id = static_cast<uint32_t>(slots.size());
        slots.emplace_back();
    }
    if (spareColliders.empty()) {
        slots[id] = std::make_unique<ColliderRec>();
    } else {
        slots[id] = std::move(spareColliders.back());
        spareColliders.pop_back();
        *slots[id] = ColliderRec{};
    }
    ColliderRec& c = *slots[id];
    c.id = id;
    c.component = &col;
    // A collider's own object leads straight back to its record through single, so Resolve needs
    // no child index for it.
    c.single = &c;
    MarkDirty(c);
    return c;
}

// Unregisters a collider without any exit event. Detach has to come first, while the record still
// knows its object and its body.
void WorldState::FreeCollider(ColliderRec& c) {
    Detach(c);
    // The record will be handed to another collider, so a pointer left in the queue would later
    // refer to the wrong one.
    if (c.queued) std::erase(dirty, &c);
    const uint32_t id = c.id;
    c.component->_rec = nullptr;
    // The Bullet objects go now, as always; the record is kept for the next collider.
    c.object.reset();
    // The object is released before the shape because it holds a plain pointer to it.
    c.shape.reset();
    // Moving the record out leaves a null slot, which CollectPairs skips and CompareAndQueue reads
    // as a removed collider.
    spareColliders.push_back(std::move(slots[id]));
    deadIds.push_back(id); // its pairs are dropped silently at the next comparison, then the id is reused
}

// Two flags are needed: dirty asks for a rebuild, while queued says the record is already in the
// list. Rebuild clears dirty alone, so a record marked again while still listed is not added
// twice.
void WorldState::MarkDirty(ColliderRec& c) {
    c.dirty = true;
    if (!c.queued) {
        c.queued = true;
        dirty.push_back(&c);
    }
}

// Does nothing for a collider without an object of its own, such as a solid part of a body. The
// layer's group and mask are handed over at insertion, so a layer change takes effect by removing
// the object and adding it again, as Rebuild does.
void WorldState::AddObject(ColliderRec& c) {
    if (c.inWorld || !c.object) return;
    const int group = LayerBit(c.layer);
    const int mask = Physics::LayerCollisionMask(c.layer);
    world.addCollisionObject(c.object.get(), group, mask);
    Enter(c.object.get(), group);
    // Scenery and triggers do not need their boxes refreshed every step; whoever moves them does it.
    c.object->forceActivationState(ISLAND_SLEEPING);
    c.inWorld = true;
    if (c.objectIsGhost) ++ghostCount;
}

void WorldState::RemoveObject(ColliderRec& c) {
    if (!c.inWorld) return;
    // This must precede the removal, which destroys the broadphase proxy where Bullet keeps the
    // object's group.
    Leave(c.object.get(), GroupOf(*c.object));
    world.removeCollisionObject(c.object.get());
    c.inWorld = false;
    if (c.objectIsGhost) --ghostCount;
}

// Searches the collider's own object first and then its parents, so the nearest body wins. A
// Rigidbody that has no record yet or is about to be destroyed is passed over, and the search goes
// on upwards.
BodyRec* WorldState::FindBodyFor(const Collider& col) const {
    for (const Transform* t = &col.GetTransform(); t; t = t->Parent())
        for (const auto& comp : t->GetGameObject().Components())
            if (auto* rb = comp->As<Rigidbody>())
                if (rb->_rec && !rb->IsDestroyRequested()) return rb->_rec;
    return nullptr;
}

// Maps what Bullet reports back to a collider. For a body, child is an index into solids, so the
// order of that list has to match the order of the body's child shapes. Returns null for an object
// without an owner and for a child out of range, including -1.
ColliderRec* WorldState::Resolve(const btCollisionObject* o, int child) const {
    const Owner* owner = o ? OwnerOf(o) : nullptr;
    if (!owner) return nullptr;
    if (owner->single) return owner->single;
    const BodyRec* b = owner->body;
    if (!b || child < 0 || static_cast<size_t>(child) >= b->solids.size()) return nullptr;
    return b->solids[static_cast<size_t>(child)];
}

// Undoes the collider's role: its own object leaves the world and its body forgets it. Losing a
// solid part takes the whole body out of the world and marks it dirty, while losing a trigger only
// shortens a list.
void WorldState::Detach(ColliderRec& c) {
    RemoveObject(c);
    if (c.body && c.inBody) {
        BodyRec& b = *c.body;
        if (std::find(b.solids.begin(), b.solids.end(), &c) != b.solids.end()) {
            // The body still points at this shape: take it out before the shape changes.
            RemoveBodyFromWorld(b);
            std::erase(b.solids, &c);
            MarkBodyDirty(b);
        }
        std::erase(b.triggers, &c);
    }
    c.inBody = false;
    c.body = nullptr;
    c.childIndex = -1;
}

// Applies the component's current fields: drops the old role, copies the fields, builds the shape,
// then takes one of three roles. A trigger gets a ghost object, a solid collider under a body
// joins that body's solids, and any other becomes a static object.
void WorldState::Rebuild(ColliderRec& c) {
    c.dirty = false;
    Collider& col = *c.component;
    const Transform& t = col.GetTransform();
    // Has to run before c.shape is replaced below, because the body or the world may still be
    // using the old shape.
    Detach(c);

    c.trigger = col.isTrigger;
    c.kind = static_cast<int>(col.Kind());
    c.params = col.ShapeParams();
    c.center = col.center;
    c.scale = t.LossyScale();
    c.layer = col.GetGameObject().Layer();
    c.parent = t.Parent();
    bool bad = false;
    c.shape = BuildShape(col, c.scale, bad);
    // Reported once per registration, so a collider that is rebuilt often does not flood the log.
    if ((bad || !c.shape) && !c.reportedBadShape) {
        c.reportedBadShape = true;
        if (bad) EngineLog::Error(std::string("Collider on '") + ObjectName(col) + "' has sizes that are not numbers; they count as 0.");
        if (!c.shape) EngineLog::Warning(std::string("Mesh collider on '") + ObjectName(col) + "' has no volume (fewer than 4 usable points); it does not collide.");
    }
    if (!c.shape) {
        // The collider stays registered but has no object and no body. A later rebuild with usable
        // data brings it back.
        c.object.reset();
        return;
    }
    c.minExtent = MinExtent(*c.shape);
    const glm::vec3 center(Finite(c.center.x), Finite(c.center.y), Finite(c.center.z));
    // The shape already contains the scale but not the center, so the center is scaled here: (0,
    // 1, 0) under scale 2 puts the shape 2 units above the pivot.
    c.offset = btTransform(btQuaternion::getIdentity(), ToBt(center * c.scale));

    glm::vec3 p;
    glm::quat q;
    WorldPose(t, p, q);
    c.lastPos = p;
    c.stampKnown = false; // poses taken from here are compared again at the next sync
    c.lastRot = q;

    BodyRec* b = FindBodyFor(col);
    c.body = b;
    if (b) {
        c.onBodyObject = &col.GetGameObject() == &b->component->GetGameObject();
        // On the body's own object the relative pose is set to exact identity, which avoids
        // rounding errors from the inverse below.
        if (c.onBodyObject) {
            c.relPos = glm::vec3(0.0f);
            c.relRot = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        } else {
            glm::vec3 bp;
            glm::quat bq;
            WorldPose(b->component->GetTransform(), bp, bq);
            const glm::quat inv = glm::inverse(bq);
            // The collider's pose in the body's frame: an unrotated body at (5, 0, 0) and a
            // collider at (5, 2, 0) give (0, 2, 0).
            c.relPos = inv * (p - bp);
            c.relRot = inv * q;
        }
        c.localToBody = ToBtTransform(c.relPos, c.relRot) * c.offset;
    }

    if (c.trigger) {
        if (!c.object || !c.objectIsGhost) {
            c.object = std::make_unique<btGhostObject>();
            c.objectIsGhost = true;
            c.object->setUserPointer(static_cast<Owner*>(&c));
        }
        // Until this line a reused object still points at the shape that was just replaced. Detach
        // has taken it out of the world, so it must not be added again before the new shape is
        // set.
        c.object->setCollisionShape(c.shape.get());
        c.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // On a body the ghost starts from the simulated pose, which is the one the body's solid
        // parts follow too.
        c.object->setWorldTransform(b ? b->rigid->getWorldTransform() * c.localToBody : ToBtTransform(p, q) * c.offset);
        AddObject(c);
        if (b) {
            b->triggers.push_back(&c);
            c.inBody = true;
        }
    } else if (b) {
        // A solid part has no object of its own; the body carries its shape. The body leaves the
        // world before its list of solids changes, and marking it dirty gets it set up again with
        // the new part.
        c.object.reset();
        c.objectIsGhost = false;
        RemoveBodyFromWorld(*b);
        b->solids.push_back(&c);
        c.inBody = true;
        MarkBodyDirty(*b);
    } else {
        if (!c.object || c.objectIsGhost) {
            c.object = std::make_unique<btCollisionObject>();
            c.objectIsGhost = false;
            c.object->setUserPointer(static_cast<Owner*>(&c));
        }
        c.object->setCollisionShape(c.shape.get());
        c.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        c.object->setWorldTransform(ToBtTransform(p, q) * c.offset);
        AddObject(c);
    }
}

} // namespace PhysicsDetail

// Only creates the record; a second call for the same collider changes nothing.
void PhysicsWorld::AddCollider(Collider& collider) {
    if (!collider._rec) collider._rec = &_s->NewCollider(collider);
}

void PhysicsWorld::RemoveCollider(Collider& collider) {
    if (collider._rec) _s->FreeCollider(*collider._rec);
}

} // namespace Platform
