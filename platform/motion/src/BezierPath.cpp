/*
 * Builds a smooth cubic Bezier path through anchor points and answers queries by distance along
 * it. The constructor derives handles, maps the control points into the given space, then samples
 * the curve and stores running lengths. A query by distance goes through WrapDistance, which folds
 * it into the path's range, and Locate, which turns it into a segment and parameter for Evaluate
 * or Derivative. ClosestDistance goes the other way, from a point to a distance, using the same
 * samples.
 */
#include "platform/motion/BezierPath.h"

#include <algorithm>
#include <cmath>

namespace Platform {

namespace {

constexpr float Epsilon = 1e-6f;

// Gives the zero vector for anything too short to have a direction; callers compare with zero
// exactly to detect that.
glm::vec3 SafeNormalize(const glm::vec3& v) {
    const float len = glm::length(v);
    return len > Epsilon ? v / len : glm::vec3(0.0f);
}

// Builds a basis with +Z along forward and +Y as near to up as it can be. With no usable forward
// the result is the identity.
glm::quat LookRotationOf(const glm::vec3& forward, const glm::vec3& up) {
    glm::vec3 f = SafeNormalize(forward);
    if (f == glm::vec3(0.0f)) return glm::quat(1, 0, 0, 0);
    glm::vec3 r = glm::cross(up, f);
    if (glm::dot(r, r) < 1e-10f) {
        // Looking straight along the up hint: any roll is as good as another; pick a fixed one.
        const glm::vec3 alt = std::abs(f.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
        r = glm::cross(alt, f);
    }
    r = glm::normalize(r);
    // Crossing in this order keeps the columns right-handed, which quat_cast needs to read them as
    // a rotation.
    const glm::vec3 u = glm::cross(f, r);
    return glm::normalize(glm::quat_cast(glm::mat3(r, u, f)));
}

} // namespace

BezierPath::BezierPath(std::span<const glm::vec3> anchors, bool closed, float smoothness, const glm::mat4& space) {
    const size_t n = anchors.size();
    if (n == 0) return;
    if (!std::isfinite(smoothness)) smoothness = 0.0f;
    // A single anchor cannot close; it ends up as no segments, one control point and one sample.
    _closed = closed && n >= 2;

    // Handles in anchor space, then everything mapped to `space`.
    std::vector<glm::vec3> in(n), out(n);
    for (size_t i = 0; i < n; ++i) {
        in[i] = out[i] = anchors[i];
        const bool hasPrev = _closed || i > 0;
        const bool hasNext = _closed || i + 1 < n;
        if (!hasPrev || !hasNext) continue;
        const glm::vec3 toPrev = anchors[(i + n - 1) % n] - anchors[i];
        const glm::vec3 toNext = anchors[(i + 1) % n] - anchors[i];
        const float lp = glm::length(toPrev), ln = glm::length(toNext);
        // Both handles lie on one line through the anchor, so the curve has no corner there. For
        // anchors (0,0,0), (1,0,0), (1,0,2) and smoothness 0.5, the middle one gets dir
        // (0.71,0,0.71), out (1.71,0,0.71) and in (0.65,0,-0.35).
        const glm::vec3 dir = SafeNormalize(SafeNormalize(toNext) - SafeNormalize(toPrev));
        out[i] = anchors[i] + dir * ln * smoothness;
        in[i] = anchors[i] - dir * lp * smoothness;
    }
    // An open end has one neighbour and so no tangent of its own. Its handle goes halfway to the
    // neighbour's facing handle, or along the straight line when there are just two anchors.
    if (!_closed && n >= 2) {
        if (n == 2) {
            out[0] = anchors[0] + (anchors[1] - anchors[0]) * smoothness;
            in[1] = anchors[1] - (anchors[1] - anchors[0]) * smoothness;
        } else {
            out[0] = anchors[0] + (in[1] - anchors[0]) * 0.5f;
            in[n - 1] = anchors[n - 1] + (out[n - 2] - anchors[n - 1]) * 0.5f;
        }
    }

    auto map = [&](const glm::vec3& p) { return glm::vec3(space * glm::vec4(p, 1.0f)); };
    _segments = _closed ? n : n - 1;
    _controls.reserve(_segments * 3 + 1);
    // Each segment adds its anchor, that anchor's out handle and the next anchor's in handle, so
    // segment i starts at index 3i and ends where the next one starts. A closed path stores 3n
    // points, so its last segment asks Control for index 3n and relies on it to come back to the
    // first anchor.
    for (size_t i = 0; i < _segments; ++i) {
        _controls.push_back(map(anchors[i]));
        _controls.push_back(map(out[i]));
        _controls.push_back(map(in[(i + 1) % n]));
    }
    if (!_closed) _controls.push_back(map(anchors[n - 1]));

    const size_t total = _segments * SamplesPerSegment + 1;
    _samples.reserve(total);
    _distances.reserve(total);
    for (size_t k = 0; k < total; ++k) {
        size_t seg = k / SamplesPerSegment;
        float t = static_cast<float>(k % SamplesPerSegment) / SamplesPerSegment;
        // The last sample falls one past the last segment and is moved to that segment's end.
        if (seg >= _segments) {
            seg = _segments ? _segments - 1 : 0;
            t = 1.0f;
        }
        const glm::vec3 p = _segments ? Evaluate(seg, t) : _controls[0];
        // Chord lengths added up never fall, and the binary search in Locate needs that order.
        _distances.push_back(k == 0 ? 0.0f : _distances.back() + glm::length(p - _samples.back()));
        _samples.push_back(p);
    }
}

glm::vec3 BezierPath::Evaluate(size_t segment, float t) const {
    if (_controls.empty()) return glm::vec3(0.0f);
    if (_segments == 0) return _controls[0];
    segment = std::min(segment, _segments - 1);
    t = std::clamp(t, 0.0f, 1.0f);
    const size_t b = segment * 3;
    const glm::vec3 p0 = Control(b), p1 = Control(b + 1), p2 = Control(b + 2), p3 = Control(b + 3);
    const float u = 1.0f - t;
    return u * u * u * p0 + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * p3;
}

glm::vec3 BezierPath::Derivative(size_t segment, float t) const {
    if (_segments == 0) return glm::vec3(0.0f);
    segment = std::min(segment, _segments - 1);
    t = std::clamp(t, 0.0f, 1.0f);
    const size_t b = segment * 3;
    const glm::vec3 p0 = Control(b), p1 = Control(b + 1), p2 = Control(b + 2), p3 = Control(b + 3);
    const float u = 1.0f - t;
    return 3.0f * u * u * (p1 - p0) + 6.0f * u * t * (p2 - p1) + 3.0f * t * t * (p3 - p2);
}

// With a length of 10, Loop turns 23 into 3 and -3 into 7, Reverse turns 13 into 7 and -3 into 3,
// and Stop clamps. The additions are needed because fmod keeps the sign of its first argument. No
// length or a non-finite distance gives 0.
float BezierPath::WrapDistance(float distance, EndOfPathInstruction end) const {
    const float length = Length();
    if (!(length > 0.0f) || !std::isfinite(distance)) return 0.0f;
    switch (end) {
    case EndOfPathInstruction::Loop: {
        float m = std::fmod(distance, length);
        if (m < 0) m += length;
        return m;
    }
    case EndOfPathInstruction::Reverse: {
        float m = std::fmod(distance, 2.0f * length);
        if (m < 0) m += 2.0f * length;
        return m > length ? 2.0f * length - m : m;
    }
    case EndOfPathInstruction::Stop:
    default:
        return std::clamp(distance, 0.0f, length);
    }
}

void BezierPath::Locate(float distance, size_t& segment, float& t) const {
    segment = 0;
    t = 0.0f;
    if (_segments == 0 || _distances.size() < 2) return;
    const auto it = std::upper_bound(_distances.begin(), _distances.end(), distance);
    // Picks the last sample at or before the distance; the next line caps it so that a following
    // sample exists.
    size_t k = it == _distances.begin() ? 0 : static_cast<size_t>(it - _distances.begin()) - 1;
    k = std::min(k, _distances.size() - 2);
    const float span = _distances[k + 1] - _distances[k];
    const float f = span > 0.0f ? std::clamp((distance - _distances[k]) / span, 0.0f, 1.0f) : 0.0f;
    // u counts in segments: if there were 10 samples per segment, k = 12 and f = 0.5 would give
    // 1.25, that is segment 1 at t = 0.25. At the full length u equals _segments, so the segment
    // is clamped and t becomes 1.
    const float u = (static_cast<float>(k) + f) / SamplesPerSegment;
    segment = std::min(static_cast<size_t>(u), _segments - 1);
    t = std::clamp(u - static_cast<float>(segment), 0.0f, 1.0f);
}

glm::vec3 BezierPath::PointAtDistance(float distance, EndOfPathInstruction end) const {
    if (_controls.empty()) return glm::vec3(0.0f);
    size_t seg;
    float t;
    Locate(WrapDistance(distance, end), seg, t);
    return Evaluate(seg, t);
}

// The direction follows anchor order, also on the way back in Reverse mode.
glm::vec3 BezierPath::DirectionAtDistance(float distance, EndOfPathInstruction end) const {
    if (!(Length() > 0.0f)) return glm::vec3(0, 0, 1);
    size_t seg;
    float t;
    const float d = WrapDistance(distance, end);
    Locate(d, seg, t);
    glm::vec3 dir = SafeNormalize(Derivative(seg, t));
    if (dir == glm::vec3(0.0f)) {
        // A handle sits on its anchor (a cusp): the chord through nearby samples still has a direction.
        const float step = Length() / static_cast<float>(_distances.size());
        dir = SafeNormalize(PointAtDistance(std::min(d + step, Length()), EndOfPathInstruction::Stop) -
                            PointAtDistance(std::max(d - step, 0.0f), EndOfPathInstruction::Stop));
    }
    return dir == glm::vec3(0.0f) ? glm::vec3(0, 0, 1) : dir;
}

glm::quat BezierPath::RotationAtDistance(float distance, EndOfPathInstruction end, const glm::vec3& up) const {
    return LookRotationOf(DirectionAtDistance(distance, end), up);
}

// Projects the point onto each chord between samples, so the cost grows with the number of
// segments. On a tie the smaller distance wins. A hit a quarter of the way along a chord from 4 to
// 6 gives 4.5.
float BezierPath::ClosestDistance(const glm::vec3& point) const {
    if (_samples.size() < 2) return 0.0f;
    float best = INFINITY, bestDistance = 0.0f;
    for (size_t k = 0; k + 1 < _samples.size(); ++k) {
        const glm::vec3 a = _samples[k], ab = _samples[k + 1] - a;
        const float len2 = glm::dot(ab, ab);
        const float s = len2 > 0.0f ? std::clamp(glm::dot(point - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        const glm::vec3 q = a + ab * s;
        const float d2 = glm::dot(point - q, point - q);
        if (d2 < best) {
            best = d2;
            bestDistance = _distances[k] + s * (_distances[k + 1] - _distances[k]);
        }
    }
    return bestDistance;
}

} // namespace Platform
