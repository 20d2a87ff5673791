#pragma once
// A chain of cubic Bezier segments through anchor points, with an arc-length table so that
// distances along it are true distances (equal steps in distance are equal steps along the curve).
//
// Tangent handles are placed automatically: at each anchor the handles lie on the line that
// halves the angle between its neighbours, each at `smoothness` times the distance to the
// neighbour on its side. A path through evenly spaced points on a line is that line. Open paths
// end in a handle that points half way to the neighbour's inner handle.
#include <array>
#include <cstddef>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <span>
#include <vector>

#include "platform/core/Fields.h"

namespace Platform {

// What a distance beyond either end of the path means.
enum class EndOfPathInstruction { Loop, Reverse, Stop };

constexpr std::array<EnumName<EndOfPathInstruction>, 3> EnumNames(EndOfPathInstruction) {
    return {{{EndOfPathInstruction::Loop, "Loop"},
             {EndOfPathInstruction::Reverse, "Reverse"},
             {EndOfPathInstruction::Stop, "Stop"}}};
}

class BezierPath {
public:
    // Samples per segment for the arc-length table.
    static constexpr int SamplesPerSegment = 64;

    BezierPath() = default;
    // `space` maps anchor coordinates to the space the path is measured in (an affine map keeps a
    // Bezier curve a Bezier curve, so the handles are placed first and then mapped).
    BezierPath(std::span<const glm::vec3> anchors, bool closed, float smoothness,
               const glm::mat4& space = glm::mat4(1.0f));

    bool IsClosed() const { return _closed; }
    bool IsEmpty() const { return _controls.empty(); }
    size_t SegmentCount() const { return _segments; }
    float Length() const { return _distances.empty() ? 0.0f : _distances.back(); }
    // 3 per segment plus the final anchor (open), or 3 per segment (closed; the first anchor closes).
    std::span<const glm::vec3> ControlPoints() const { return _controls; }

    // Point on segment i at parameter t in [0, 1].
    glm::vec3 Evaluate(size_t segment, float t) const;
    glm::vec3 Derivative(size_t segment, float t) const;

    // Maps any distance onto [0, Length()] by the end instruction.
    float WrapDistance(float distance, EndOfPathInstruction end) const;
    glm::vec3 PointAtDistance(float distance, EndOfPathInstruction end) const;
    // Unit tangent; (0, 0, 1) for a path without extent.
    glm::vec3 DirectionAtDistance(float distance, EndOfPathInstruction end) const;
    // Looks along the tangent with `up` as the up hint.
    glm::quat RotationAtDistance(float distance, EndOfPathInstruction end, const glm::vec3& up) const;
    // The distance of the point of the path nearest to `point`.
    float ClosestDistance(const glm::vec3& point) const;

private:
    glm::vec3 Control(size_t i) const { return _controls[i % _controls.size()]; }
    // Segment and parameter at a distance in [0, Length()].
    void Locate(float distance, size_t& segment, float& t) const;

    std::vector<glm::vec3> _controls;
    size_t _segments = 0;
    bool _closed = false;
    // Table: sample k lies at parameter k / SamplesPerSegment along the whole chain.
    std::vector<float> _distances;
    std::vector<glm::vec3> _samples;
};

} // namespace Platform

