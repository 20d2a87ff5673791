#include "platform/physics/Joint.h"

#include "PhysicsInternal.h"

namespace Platform {

Joint::~Joint() {
    if (_rec)
        if (PhysicsWorld* world = PhysicsWorld::Find()) world->RemoveJoint(*this);
}

void Joint::OnEnable() { PhysicsWorld::Get().AddJoint(*this); }

void Joint::OnDisable() {
    if (PhysicsWorld* world = PhysicsWorld::Find()) world->RemoveJoint(*this);
}

bool Joint::IsBuilt() const { return _rec && _rec->constraint; }

} // namespace Platform
