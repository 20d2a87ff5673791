/*
 * Keeps a joint registered with the physics world while it is enabled, and removes it on disable
 * or destruction.
 */
#include "platform/physics/Joint.h"

#include "PhysicsInternal.h"
#include "platform/core/FieldCodec.h"

namespace Platform {

void Joint::DeclareFields(FieldList<Joint>& f) {
    f.Add("type", &Joint::type);
    f.Add("connectedBody", &Joint::connectedBody);
    f.Add("anchor", &Joint::anchor);
    f.Add("axis", &Joint::axis);
    f.Add("lowLimit", &Joint::lowLimit);
    f.Add("highLimit", &Joint::highLimit);
    f.Add("swingLimit1", &Joint::swingLimit1);
    f.Add("swingLimit2", &Joint::swingLimit2);
    f.Add("twistLimit", &Joint::twistLimit);
    f.Add("enableCollision", &Joint::enableCollision);
}

Joint::~Joint() {
    // Only a joint that still has a record needs removing, and only if the world still exists.
    if (_rec)
        if (PhysicsWorld* world = FindSystem<PhysicsWorld>()) world->RemoveJoint(*this);
}

void Joint::OnEnable() { System<PhysicsWorld>().AddJoint(*this); }

void Joint::OnDisable() {
    if (PhysicsWorld* world = FindSystem<PhysicsWorld>()) world->RemoveJoint(*this);
}

// Registration alone is not enough: the record can exist before its Bullet constraint does.
bool Joint::IsBuilt() const { return _rec && _rec->constraint; }

} // namespace Platform
