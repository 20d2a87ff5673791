// The body records: registration, the compound of their solid colliders, mass, kinematic and
// gravity settings, their order (parents before children), and the poses synced both ways around
// the step (transforms to Bullet before it, moving dynamic bodies back after it).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "PhysicsInternal.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/physics/Physics.h"

namespace Platform {

using namespace PhysicsDetail;

namespace {

bool SamePose(const glm::vec3& p, const glm::quat& q, const glm::vec3& p2, const glm::quat& q2) {
    return p == p2 && q.x == q2.x && q.y == q2.y && q.z == q2.z && q.w == q2.w;
}

// Within rounding noise of the same relative pose; a real move below it is caught once it adds up.
bool NearPose(const glm::vec3& p, const glm::quat& q, const glm::vec3& p2, const glm::quat& q2) {
    const glm::vec3 d = glm::abs(p - p2);
    const float tolerance = 1e-5f * (1.0f + std::max({std::abs(p2.x), std::abs(p2.y), std::abs(p2.z)}));
    if (d.x > tolerance || d.y > tolerance || d.z > tolerance) return false;
    const glm::vec4 a(q.x, q.y, q.z, q.w), b(q2.x, q2.y, q2.z, q2.w);
    const glm::vec4 dq = glm::min(glm::abs(a - b), glm::abs(a + b)); // q and -q are the same turn
    return std::max({dq.x, dq.y, dq.z, dq.w}) <= 1e-6f;
}

// Bullet damps by v *= (1 - d)^dt; the component's drag means v *= 1 / (1 + drag * dt) per step.
float DampingFor(float drag, float dt) {
    if (!(drag > 0) || !(dt > 0) || !std::isfinite(drag)) return 0.0f;
    return std::clamp(1.0f - std::pow(1.0f / (1.0f + drag * dt), 1.0f / dt), 0.0f, 1.0f);
}

int Depth(const Transform& t) {
    int d = 0;
    for (const Transform* p = t.Parent(); p; p = p->Parent()) ++d;
    return d;
}

} // namespace

namespace PhysicsDetail {

void WorldPose(const Transform& t, glm::vec3& position, glm::quat& rotation) {
    // The transform keeps its world matrix until it or one above it changes.
    position = t.Position();
    rotation = t.Rotation();
}

void WorldState::MarkBodyDirty(BodyRec& b) {
    b.shapeDirty = true;
    if (!b.queued) {
        b.queued = true;
        dirtyBodies.push_back(&b);
    }
}

BodyRec& WorldState::NewBody(Rigidbody& rb) {
    std::unique_ptr<BodyRec> rec;
    if (spareBodies.empty()) {
        rec = std::make_unique<BodyRec>();
    } else {
        rec = std::move(spareBodies.back());
        spareBodies.pop_back();
        auto solids = std::move(rec->solids), triggers = std::move(rec->triggers); // their storage stays
        *rec = BodyRec{};
        rec->solids = std::move(solids);
        rec->triggers = std::move(triggers);
    }
    BodyRec& b = *rec;
    b.world = this;
    b.component = &rb;
    b.body = &b;
    b.compound = std::make_unique<btCompoundShape>(false, 0);
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, b.compound.get());
    b.rigid = std::make_unique<btRigidBody>(info);
    b.rigid->setUserPointer(static_cast<Owner*>(&b));
    glm::vec3 p;
    glm::quat q;
    WorldPose(rb.GetTransform(), p, q);
    const btTransform t = ToBtTransform(p, q);
    b.rigid->setWorldTransform(t);
    b.rigid->setInterpolationWorldTransform(t);
    b.prevWorld = t;
    b.writtenPos = p;
    b.writtenRot = q;
    b.parent = rb.GetTransform().Parent();
    b.depth = Depth(rb.GetTransform());
    b.layer = rb.GetGameObject().Layer();
    bodies.push_back(std::move(rec));
    bodyOrderDirty = true;
    jointsPending = true;
    ApplyState(b, true);
    b.rigid->setLinearVelocity(b.kinematic ? btVector3(0, 0, 0) : ToBt(rb._velocity));
    b.rigid->setAngularVelocity(b.kinematic ? btVector3(0, 0, 0) : ToBt(rb._angularVelocity));
    MarkBodyDirty(b);
    // Colliders on this object or below may now belong to it.
    const Transform& root = rb.GetTransform();
    for (auto& c : slots)
        if (c && c->component->GetTransform().IsChildOf(root)) MarkDirty(*c);
    return b;
}

void WorldState::FreeBody(BodyRec& b) {
    Rigidbody& rb = *b.component;
    rb._velocity = ToGlm(b.rigid->getLinearVelocity());
    rb._angularVelocity = ToGlm(b.rigid->getAngularVelocity());
    DropJointsOf(b);
    if (b.inWorld) RemoveBodyFromWorld(b);
    for (ColliderRec* c : b.triggers) {
        RemoveObject(*c);
        c->body = nullptr;
        c->inBody = false;
        MarkDirty(*c);
    }
    for (ColliderRec* c : b.solids) {
        c->body = nullptr;
        c->inBody = false;
        c->childIndex = -1;
        MarkDirty(*c);
    }
    if (b.queued) std::erase(dirtyBodies, &b);
    rb._rec = nullptr;
    const auto it = std::find_if(bodies.begin(), bodies.end(), [&](const std::unique_ptr<BodyRec>& p) { return p.get() == &b; });
    if (it == bodies.end()) return;
    // The Bullet objects go now, as always; the record is kept for the next body.
    b.rigid.reset();
    b.compound.reset();
    b.solids.clear();
    b.triggers.clear();
    spareBodies.push_back(std::move(*it));
    bodies.erase(it);
}

void WorldState::AddBodyToWorld(BodyRec& b) {
    if (b.inWorld) return;
    const bool solid = !b.solids.empty();
    const int group = solid ? LayerBit(b.layer) : 0;
    const int mask = solid ? Physics::LayerCollisionMask(b.layer) : 0;
    world.addRigidBody(b.rigid.get(), group, mask);
    Enter(b.rigid.get(), group);
    b.inWorld = true;
    b.boxKnown = false; // its shape or its kind may have changed: the next refresh computes the box
    b.stillSteps = 0;
    if (b.kinematic) {
        b.rigid->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        b.rigid->forceActivationState(ACTIVE_TAG);
        b.rigid->setDeactivationTime(0);
    }
    b.wasActive = true;
}

void WorldState::RemoveBodyFromWorld(BodyRec& b) {
    if (!b.inWorld) return;
    Leave(b.rigid.get(), GroupOf(*b.rigid));
    world.removeRigidBody(b.rigid.get());
    b.inWorld = false;
}

void WorldState::RebuildBody(BodyRec& b) {
    b.shapeDirty = false;
    RemoveBodyFromWorld(b);
    std::unique_ptr<btCompoundShape> compound;
    btCollisionShape* shape;
    const bool direct = b.solids.size() == 1 && b.solids[0]->onBodyObject &&
                        b.solids[0]->offset.getOrigin() == btVector3(0, 0, 0);
    if (direct) {
        // A single centred collider: Bullet collides the shape itself, much cheaper than a compound.
        shape = b.solids[0]->shape.get();
        b.solids[0]->childIndex = -1;
        b.single = b.solids[0];
    } else {
        compound = std::make_unique<btCompoundShape>(b.solids.size() > 8, static_cast<int>(b.solids.size()));
        for (size_t i = 0; i < b.solids.size(); ++i) {
            compound->addChildShape(b.solids[i]->localToBody, b.solids[i]->shape.get());
            b.solids[i]->childIndex = static_cast<int>(i);
        }
        shape = compound.get();
        b.single = nullptr;
    }
    b.rigid->setCollisionShape(shape);
    b.compound = std::move(compound); // the old compound goes only now that nothing points at it
    ApplyState(b, true);
    AddBodyToWorld(b);
}

void WorldState::ApplyState(BodyRec& b, bool force) {
    Rigidbody& rb = *b.component;
    const bool changed = !b.stateKnown || rb.isKinematic != b.kinematic || rb.useGravity != b.gravity ||
                         std::memcmp(&rb.mass, &b.mass, sizeof(float)) != 0 ||
                         std::memcmp(&rb.drag, &b.drag, sizeof(float)) != 0 ||
                         std::memcmp(&rb.angularDrag, &b.angularDrag, sizeof(float)) != 0;
    if (!changed && !force) return;
    const bool kinematic = rb.isKinematic;
    const bool switched = b.stateKnown && kinematic != b.kinematic;
    const bool readd = b.inWorld && switched;
    // Switching in place leaves a body frozen: take it out, change it, put it back.
    if (readd) RemoveBodyFromWorld(b);
    btRigidBody& r = *b.rigid;
    float mass = rb.mass;
    if (!std::isfinite(mass) || mass < 1e-7f) mass = 1e-7f;
    if (kinematic) {
        r.setMassProps(0, btVector3(0, 0, 0));
        r.setCollisionFlags((r.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT);
        r.setLinearVelocity(btVector3(0, 0, 0));
        r.setAngularVelocity(btVector3(0, 0, 0));
        r.setInterpolationWorldTransform(r.getWorldTransform());
        r.setInterpolationLinearVelocity(btVector3(0, 0, 0));
        r.setInterpolationAngularVelocity(btVector3(0, 0, 0));
    } else {
        r.setCollisionFlags(r.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT));
        btVector3 inertia(0, 0, 0);
        const btCollisionShape* shape = r.getCollisionShape();
        const bool empty = shape->isCompound() && static_cast<const btCompoundShape*>(shape)->getNumChildShapes() == 0;
        if (!empty) shape->calculateLocalInertia(mass, inertia);
        else inertia = btVector3(mass, mass, mass) * btScalar(0.1); // no colliders: spin like a small ball
        r.setMassProps(mass, inertia);
        r.updateInertiaTensor();
        if (switched) {
            // A kinematic body carries no velocity of its own; it starts falling from rest.
            r.setLinearVelocity(btVector3(0, 0, 0));
            r.setAngularVelocity(btVector3(0, 0, 0));
        }
    }
    const bool gravityOn = !kinematic && rb.useGravity;
    if (gravityOn) {
        r.setFlags(r.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        r.setGravity(ToBt(gravity));
    } else {
        r.setFlags(r.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        r.setGravity(btVector3(0, 0, 0));
    }
    const float dt = Time::FixedDeltaTime();
    r.setDamping(DampingFor(rb.drag, dt), DampingFor(rb.angularDrag, dt));
    b.kinematic = kinematic;
    b.gravity = rb.useGravity;
    b.mass = rb.mass;
    b.drag = rb.drag;
    b.angularDrag = rb.angularDrag;
    b.stateKnown = true;
    if (readd) AddBodyToWorld(b);
    else if (b.inWorld && !kinematic) r.activate(true);
}

void WorldState::SortBodies() {
    bodyOrderDirty = false;
    for (auto& b : bodies) b->depth = Depth(b->component->GetTransform());
    const auto shallower = [](const auto& x, const auto& y) { return x->depth < y->depth; };
    // Most often a few bodies were added at the end of a sorted list (a shot, an effect): moving
    // each into place is what the stable sort would do, without its buffer and passes.
    constexpr std::ptrdiff_t MostInserted = 16;
    const auto sortedEnd = std::is_sorted_until(bodies.begin(), bodies.end(), shallower);
    if (bodies.end() - sortedEnd > MostInserted) {
        std::stable_sort(bodies.begin(), bodies.end(), shallower);
        return;
    }
    for (auto it = sortedEnd; it != bodies.end(); ++it) {
        const auto at = std::upper_bound(bodies.begin(), it, *it, shallower);
        std::rotate(at, it, it + 1);
    }
}

void WorldState::SyncPoses() {
    // Pose stamps tell which transforms moved since the world last read them: the others are not
    // read again (a stamp that did not change means the pose, and every pose above it, did not).
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.inWorld) continue;
        Rigidbody& rb = *b.component;
        Transform& t = rb.GetTransform();
        if (rb._hasMovePosition || rb._hasMoveRotation) {
            if (rb._hasMovePosition) t.SetPosition(rb._movePosition);
            if (rb._hasMoveRotation) t.SetRotation(rb._moveRotation);
            rb._hasMovePosition = rb._hasMoveRotation = false;
        }
        btRigidBody& r = *b.rigid;
        const uint32_t stamp = t.PoseStamp();
        const bool same = b.stampKnown && stamp == b.poseStamp;
        b.poseStamp = stamp;
        b.stampKnown = true;
        glm::vec3 p = b.writtenPos;
        glm::quat q = b.writtenRot;
        if (!same) WorldPose(t, p, q);
        const bool moved = !same && !SamePose(p, q, b.writtenPos, b.writtenRot);
        if (moved) {
            const btTransform pose = ToBtTransform(p, q);
            r.setWorldTransform(pose);
            b.writtenPos = p;
            b.writtenRot = q;
            b.writtenBackKnown = false;
            if (!b.kinematic) {
                // Moved by hand: a teleport (no sweep, keeps its velocity).
                r.setInterpolationWorldTransform(pose);
                r.activate(true);
                b.prevWorld = pose;
            }
        }
        // Colliders on child objects follow their objects relative to the body. A child's stamp
        // also changes when the body's pose does (the body is above it). The child's pose relative
        // to the body goes to `rp` and `rq`; false when its transform has not changed since it was
        // last read.
        auto relativePose = [&](ColliderRec& c, glm::vec3& rp, glm::quat& rq) {
            const Transform& ct = c.component->GetTransform();
            const uint32_t childStamp = ct.PoseStamp();
            if (c.stampKnown && childStamp == c.poseStamp) return false;
            c.poseStamp = childStamp;
            c.stampKnown = true;
            glm::vec3 cp;
            glm::quat cq;
            WorldPose(ct, cp, cq);
            const glm::quat inv = glm::inverse(q);
            rp = inv * (cp - p);
            rq = inv * cq;
            return true;
        };
        bool childMoved = false;
        for (ColliderRec* c : b.solids) {
            if (c->onBodyObject) continue;
            glm::vec3 rp;
            glm::quat rq;
            if (!relativePose(*c, rp, rq)) continue;
            // Recomputing the relative pose of a child that did not move gives rounding noise as the
            // body turns; taking that as a move would wake the body every step (it never slept).
            if (NearPose(rp, rq, c->relPos, c->relRot)) continue;
            c->relPos = rp;
            c->relRot = rq;
            c->localToBody = ToBtTransform(rp, rq) * c->offset;
            if (b.compound && c->childIndex >= 0) b.compound->updateChildTransform(c->childIndex, c->localToBody, false);
            childMoved = true;
        }
        if (childMoved && b.compound) {
            b.compound->recalculateLocalAabb();
            b.boxKnown = false;
            if (!b.kinematic) r.activate(true);
        }
        if (b.kinematic) {
            // A kinematic body that stood still for a whole step has no velocity left: it sleeps,
            // so Bullet neither works out its velocity nor refreshes its box, until it moves again.
            if (moved || childMoved) {
                if (!r.isActive()) r.forceActivationState(DISABLE_DEACTIVATION);
                b.stillSteps = 0;
            } else if (b.stillSteps < 2 && ++b.stillSteps == 2) {
                r.forceActivationState(ISLAND_SLEEPING);
            }
        }
        for (ColliderRec* c : b.triggers) {
            bool follow = moved;
            if (!c->onBodyObject && relativePose(*c, c->relPos, c->relRot)) {
                c->localToBody = ToBtTransform(c->relPos, c->relRot) * c->offset;
                follow = true;
            }
            if (follow) {
                c->object->setWorldTransform(r.getWorldTransform() * c->localToBody);
                if (c->inWorld) world.updateSingleAabb(c->object.get());
            }
        }
    }
    // Static scenery that the game moved.
    for (auto& cp : slots) {
        if (!cp || !cp->inWorld || cp->body) continue;
        ColliderRec& c = *cp;
        const Transform& ct = c.component->GetTransform();
        const uint32_t stamp = ct.PoseStamp();
        if (c.stampKnown && stamp == c.poseStamp) continue;
        c.poseStamp = stamp;
        c.stampKnown = true;
        glm::vec3 p;
        glm::quat q;
        WorldPose(ct, p, q);
        if (SamePose(p, q, c.lastPos, c.lastRot)) continue;
        c.lastPos = p;
        c.lastRot = q;
        c.object->setWorldTransform(ToBtTransform(p, q) * c.offset);
        world.updateSingleAabb(c.object.get());
    }
}

void WorldState::WriteBack() {
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.inWorld || b.kinematic) continue;
        btRigidBody& r = *b.rigid;
        const bool active = r.isActive();
        // A body that fell asleep during this step still moved in it.
        if (!active && !b.wasActive) continue;
        b.wasActive = active;
        const btTransform& pose = r.getWorldTransform();
        // Nothing moved it (resting, or only just woken): the transform holds this pose already,
        // unless the game moved it, which the next sync reads from its stamp.
        if (b.writtenBackKnown && SameTransform(pose, b.writtenBack)) continue;
        b.writtenBack = pose;
        b.writtenBackKnown = true;
        Transform& t = b.component->GetTransform();
        const glm::vec3 p = ToGlm(pose.getOrigin());
        const glm::quat q = ToGlm(pose.getRotation());
        if (!t.Parent()) {
            t.SetLocalPosition(p);
            t.SetLocalRotation(q);
            b.writtenPos = t.LocalPosition();
            b.writtenRot = t.LocalRotation();
        } else {
            t.SetPosition(p);
            t.SetRotation(q);
            WorldPose(t, b.writtenPos, b.writtenRot);
        }
        b.poseStamp = t.PoseStamp();
        b.stampKnown = true;
        for (ColliderRec* c : b.triggers) {
            c->object->setWorldTransform(pose * c->localToBody);
            if (c->inWorld) world.updateSingleAabb(c->object.get());
        }
    }
}

} // namespace PhysicsDetail

void PhysicsWorld::AddBody(Rigidbody& body) {
    if (!body._rec) body._rec = &_s->NewBody(body);
}

void PhysicsWorld::RemoveBody(Rigidbody& body) {
    if (body._rec) _s->FreeBody(*body._rec);
}

} // namespace Platform
