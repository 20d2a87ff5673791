/*
 * Ties a joint's record in the physics world to the component being enabled, and copes with the
 * world being gone before the joint.
 */
#include "platform/physics/Joint.h"

#include "PhysicsInternal.h"

namespace Platform {

Joint::~Joint() {
    if (_rec)
        if (PhysicsWorld* world = FindSystem<PhysicsWorld>()) world->RemoveJoint(*this);
}

void Joint::OnEnable() { System<PhysicsWorld>().AddJoint(*this); }

void Joint::OnDisable() {
    if (PhysicsWorld* world = FindSystem<PhysicsWorld>()) world->RemoveJoint(*this);
}

bool Joint::IsBuilt() const { return _rec && _rec->constraint; }

} // namespace Platform
