// The joints: Bullet constraints between a joint's body and its connected body (or the world),
// built once both are simulated and dropped when either leaves.
#include <cmath>
#include <string>

#include "PhysicsInternal.h"
#include "platform/core/EngineLog.h"
#include "platform/core/GameObject.h"

namespace Platform {

using namespace PhysicsDetail;

namespace PhysicsDetail {

void WorldState::DropJointsOf(const BodyRec& b) {
    for (auto& j : joints) {
        if (!j->constraint || (j->a != &b && j->b != &b)) continue;
        world.removeConstraint(j->constraint.get());
        j->constraint.reset();
        j->a = j->b = nullptr;
        jointsPending = true;
    }
}

void WorldState::BuildJoints() {
    jointsPending = false; // set again when a joint or a body joins, or a body leaves
    for (auto& jr : joints) {
        if (jr->constraint) continue;
        Joint& j = *jr->component;
        Rigidbody* own = j.GetComponent<Rigidbody>();
        BodyRec* a = own ? own->_rec : nullptr;
        BodyRec* b = nullptr;
        const bool wantsBody = j.connectedBody.Handle().index != 0;
        if (wantsBody) {
            Rigidbody* other = j.connectedBody.Get();
            b = other ? other->_rec : nullptr;
            if (!b) continue; // waits for the connected body to be simulated (or stays loose if it is gone)
        }
        if (!a || a == b) {
            if (!jr->warned && (!own || a == b)) {
                jr->warned = true;
                EngineLog::Warning(std::string("Joint on '") + ObjectName(j) +
                                   (own ? "' is connected to its own body; it holds nothing." : "' has no Rigidbody on its object; it holds nothing."));
            }
            continue; // tried again whenever a body joins
        }
        const glm::vec3 scale = j.GetTransform().LossyScale();
        glm::vec3 axis = j.axis;
        if (!(glm::dot(axis, axis) > 1e-12f) || !std::isfinite(axis.x + axis.y + axis.z)) axis = glm::vec3(1, 0, 0);
        axis = glm::normalize(axis);
        const btVector3 pivot = ToBt(j.anchor * scale);
        // Cone twist twists about the frame's X axis, a hinge turns about its Z axis.
        const btVector3 frameAxis = j.type == JointType::Hinge ? btVector3(0, 0, 1) : btVector3(1, 0, 0);
        const btTransform frameA(shortestArcQuat(frameAxis, ToBt(axis)), pivot);
        const btTransform jointInWorld = a->rigid->getWorldTransform() * frameA;
        const btTransform frameB = b ? b->rigid->getWorldTransform().inverse() * jointInWorld : jointInWorld;
        btRigidBody& ra = *a->rigid;
        btRigidBody& rb = b ? *b->rigid : btTypedConstraint::getFixedBody();
        std::unique_ptr<btTypedConstraint> c;
        constexpr float Deg = SIMD_PI / 180.0f;
        switch (j.type) {
        case JointType::Fixed: c = std::make_unique<btFixedConstraint>(ra, rb, frameA, frameB); break;
        case JointType::Point:
            c = std::make_unique<btPoint2PointConstraint>(ra, rb, frameA.getOrigin(), frameB.getOrigin());
            break;
        case JointType::Hinge: {
            auto h = std::make_unique<btHingeConstraint>(ra, rb, frameA, frameB);
            if (j.lowLimit <= j.highLimit) h->setLimit(j.lowLimit * Deg, j.highLimit * Deg);
            c = std::move(h);
            break;
        }
        case JointType::ConeTwist: {
            auto ct = std::make_unique<btConeTwistConstraint>(ra, rb, frameA, frameB);
            ct->setLimit(std::abs(j.swingLimit1) * Deg, std::abs(j.swingLimit2) * Deg, std::abs(j.twistLimit) * Deg);
            c = std::move(ct);
            break;
        }
        }
        world.addConstraint(c.get(), !j.enableCollision);
        jr->constraint = std::move(c);
        jr->a = a;
        jr->b = b;
    }
}

} // namespace PhysicsDetail

void PhysicsWorld::AddJoint(Joint& joint) {
    if (joint._rec) return;
    auto rec = std::make_unique<JointRec>();
    rec->component = &joint;
    joint._rec = rec.get();
    _s->joints.push_back(std::move(rec));
    _s->jointsPending = true;
}

void PhysicsWorld::RemoveJoint(Joint& joint) {
    JointRec* rec = joint._rec;
    if (!rec) return;
    if (rec->constraint) _s->world.removeConstraint(rec->constraint.get());
    joint._rec = nullptr;
    std::erase_if(_s->joints, [&](const std::unique_ptr<JointRec>& p) { return p.get() == rec; });
}

} // namespace Platform
