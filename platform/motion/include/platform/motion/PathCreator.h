#pragma once
// A designer-placed Bezier path: anchor points in the local space of its object, evaluated in
// world space. In a file:
//
//   "PathCreator": {"points": [[0, 0, 0], [0, 0, 20], [10, 0, 30]], "closed": false}
//
// with optional "smoothness" (how far the automatic tangent handles reach towards the neighbouring
// anchors, 0 = sharp corners) and "up" (local up hint for rotations along the path). Distances are
// world units. The path is rebuilt on the next query after its points, flags or the transform
// change, so it may be edited at run time.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/motion/BezierPath.h"

namespace Platform {

class PathCreator : public Component {
public:
    std::vector<glm::vec3> points;
    bool closed = false;
    float smoothness = 0.3f;
    glm::vec3 up{0.0f, 1.0f, 0.0f};

    static void DeclareFields(FieldList<PathCreator>& f);

    float Length() const { return Path().Length(); }
    glm::vec3 GetPointAtDistance(float distance, EndOfPathInstruction end = EndOfPathInstruction::Loop) const;
    // Forward along the path, up towards the path's up hint.
    glm::quat GetRotationAtDistance(float distance, EndOfPathInstruction end = EndOfPathInstruction::Loop) const;
    glm::vec3 GetDirectionAtDistance(float distance, EndOfPathInstruction end = EndOfPathInstruction::Loop) const;
    float GetClosestDistanceAlongPath(const glm::vec3& worldPoint) const;

    // The path in world space, rebuilt first when anything it depends on changed.
    const BezierPath& Path() const;

private:
    mutable BezierPath _path;
    mutable bool _built = false;
    mutable std::vector<glm::vec3> _builtPoints;
    mutable bool _builtClosed = false;
    mutable float _builtSmoothness = 0.0f;
    mutable glm::mat4 _builtSpace{1.0f};
};

} // namespace Platform
