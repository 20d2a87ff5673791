/*
 * Answers distance queries on a world-space Bezier path made from the component's points. The
 * queries go through Path(), which rebuilds the cached curve when an input has changed, so callers
 * need not announce edits. Where the path gives no usable answer, position, rotation and direction
 * come from the transform.
 */
#include "platform/motion/PathCreator.h"

#include "platform/core/FieldCodec.h"
#include "platform/core/Transform.h"

namespace Platform {

void PathCreator::DeclareFields(FieldList<PathCreator>& f) {
    f.Add("points", &PathCreator::points);
    f.Add("closed", &PathCreator::closed);
    f.Add("smoothness", &PathCreator::smoothness);
    f.Add("up", &PathCreator::up);
}

const BezierPath& PathCreator::Path() const {
    const glm::mat4 space = GetTransform().LocalToWorldMatrix();
    // The matrix is part of the key because the curve is stored in world space: moving the object
    // or a parent forces a rebuild.
    if (!_built || space != _builtSpace || closed != _builtClosed || smoothness != _builtSmoothness ||
        points != _builtPoints) {
        _path = BezierPath(points, closed, smoothness, space);
        _builtPoints = points;
        _builtClosed = closed;
        _builtSmoothness = smoothness;
        _builtSpace = space;
        _built = true;
    }
    return _path;
}

glm::vec3 PathCreator::GetPointAtDistance(float distance, EndOfPathInstruction end) const {
    const BezierPath& path = Path();
    return path.IsEmpty() ? GetTransform().Position() : path.PointAtDistance(distance, end);
}

glm::quat PathCreator::GetRotationAtDistance(float distance, EndOfPathInstruction end) const {
    const BezierPath& path = Path();
    // Written as a negation so that a NaN length also takes the fallback.
    if (!(path.Length() > 0.0f)) return GetTransform().Rotation();
    // The up field is local, while the path works in world space.
    const glm::vec3 worldUp = GetTransform().TransformDirection(up);
    return path.RotationAtDistance(distance, end, worldUp);
}

glm::vec3 PathCreator::GetDirectionAtDistance(float distance, EndOfPathInstruction end) const {
    const BezierPath& path = Path();
    if (!(path.Length() > 0.0f)) return GetTransform().Forward();
    return path.DirectionAtDistance(distance, end);
}

float PathCreator::GetClosestDistanceAlongPath(const glm::vec3& worldPoint) const {
    return Path().ClosestDistance(worldPoint);
}

} // namespace Platform
