#pragma once
// Joins the Rigidbody on this object to `connectedBody` (or pins it to the world when that is
// null), keeping the pose the two had when the joint was made. Ragdoll bones use ConeTwist
// (shoulders, hips, neck) and Hinge (elbows, knees). Joined bodies do not collide with each other
// unless enableCollision is set.
//
// The joint is built once both bodies are simulated, and rebuilt when one of them comes back after
// leaving the simulation. Edit its fields before it is enabled: later edits need a disable/enable.
#include <array>
#include <glm/glm.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Object.h"
#include "platform/physics/Rigidbody.h"

namespace Platform {

namespace PhysicsDetail {
struct JointRec;
struct WorldState;
}

enum class JointType {
    Fixed,     // no relative motion
    Point,     // a ball joint without limits
    Hinge,     // turns about `axis` within [lowLimit, highLimit] (a low limit above the high one: free)
    ConeTwist, // swings within a cone around `axis` and twists about it, within limits
};

constexpr std::array<EnumName<JointType>, 4> EnumNames(JointType) {
    return {{{JointType::Fixed, "Fixed"}, {JointType::Point, "Point"}, {JointType::Hinge, "Hinge"}, {JointType::ConeTwist, "ConeTwist"}}};
}

class Joint final : public Component {
public:
    JointType type = JointType::ConeTwist;
    Ref<Rigidbody> connectedBody;
    glm::vec3 anchor{0.0f};        // the joint's point, in this object's local space
    glm::vec3 axis{1.0f, 0.0f, 0.0f}; // hinge axis / twist axis, in this object's local space
    float lowLimit = -90.0f;       // hinge, degrees
    float highLimit = 90.0f;
    float swingLimit1 = 45.0f;     // cone, degrees
    float swingLimit2 = 45.0f;
    float twistLimit = 20.0f;
    bool enableCollision = false;

    static void DeclareFields(FieldList<Joint>& f);

    ~Joint() override;

    // True while the joint holds its bodies together.
    bool IsBuilt() const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    friend struct PhysicsDetail::WorldState;
    PhysicsDetail::JointRec* _rec = nullptr;
};

} // namespace Platform
