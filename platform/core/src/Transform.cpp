/*
 * Keeps each object's pose relative to its parent and derives world poses from it. Changes go to
 * the local fields and mark the subtree stale; world matrices and rotations are rebuilt when next
 * read, pulling the parent's first. World setters convert into the parent's space before storing.
 * Hierarchy edits keep _parent and the parent's _children in step.
 */
#include "platform/core/Transform.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"

namespace Platform {

namespace {
float Wrap360(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360.0f;
    // A tiny negative angle such as -1e-9 rounds to exactly 360 after the addition above; this
    // brings it back to 0. An ordinary -90 becomes 270.
    if (d >= 360.0f) d -= 360.0f;
    return d;
}
} // namespace

glm::quat QuaternionFromEuler(const glm::vec3& degrees) {
    const glm::vec3 r = glm::radians(degrees);
    const glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    // Applied to a vector, the rightmost factor acts first: roll about Z, then pitch about X, then
    // yaw about Y. EulerFromQuaternion relies on this order.
    return glm::normalize(qy * qx * qz);
}

// Undoes QuaternionFromEuler, with angles in 0..360. The rotation survives the round trip but the
// angles may not: a pitch of -30 comes back as 330.
glm::vec3 EulerFromQuaternion(const glm::quat& qIn) {
    const glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
    // m = Ry * Rx * Rz; column-major: m[col][row].
    const float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
    // A pitch of 30 degrees gives m[2][1] = -0.5, so sx = 0.5 and asin returns 30. The clamp keeps
    // rounding from pushing sx outside asin's domain.
    float x = std::asin(sx);
    float y, z;
    if (std::abs(sx) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: fold the roll into the yaw.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

glm::mat4 Transform::LocalMatrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), _localPosition);
    m *= glm::mat4_cast(_localRotation);
    // Translation times rotation times scale, so a point is scaled first, then turned, then moved.
    return glm::scale(m, _localScale);
}

void Transform::MarkPoseStale() {
    _poseStale = true;
    // The stamp moves on only if someone took it since the last change, so a run of changes
    // between two looks counts as one.
    if (_stampTaken) {
        ++_poseStamp;
        _stampTaken = false;
    }
    for (Transform* child : _children) child->PoseChanged();
}

void Transform::TakeStamp() const {
    // Ancestors are marked too, because their changes also move this transform. The walk stops at
    // one already marked, which relies on a marked transform having marked ancestors.
    for (const Transform* t = this; t && !t->_stampTaken; t = t->_parent) t->_stampTaken = true;
}

void Transform::RefreshPose() const {
    // The same products as walking up the chain each time, so cached and walked poses are equal.
    if (_parent) {
        // Asking the parent refreshes it first if it is stale, so one read can repair the whole
        // chain upwards.
        _worldMatrix = _parent->LocalToWorldMatrix() * LocalMatrix();
        _worldRotation = _parent->Rotation() * _localRotation;
    } else {
        _worldMatrix = LocalMatrix();
        _worldRotation = _localRotation;
    }
    _poseStale = false;
}

const glm::mat4& Transform::LocalToWorldMatrix() const {
    if (_poseStale) RefreshPose();
    return _worldMatrix;
}

// Goes through the parent's matrix, so reading a position does not rebuild this transform's own
// cached pose.
glm::vec3 Transform::Position() const { return _parent ? _parent->TransformPoint(_localPosition) : _localPosition; }

void Transform::SetPosition(const glm::vec3& p) {
    _localPosition = _parent ? _parent->InverseTransformPoint(p) : p;
    PoseChanged();
}

glm::quat Transform::Rotation() const {
    if (!_parent) return _localRotation;
    if (_poseStale) RefreshPose();
    return _worldRotation;
}

void Transform::SetRotation(const glm::quat& q) {
    // The world rotation is parent times local, so the local one is the parent's inverse times q.
    // Normalizing keeps rounding errors from building up.
    _localRotation = glm::normalize(_parent ? glm::inverse(_parent->Rotation()) * q : q);
    PoseChanged();
}

void Transform::SetPositionAndRotation(const glm::vec3& p, const glm::quat& q) {
    SetPosition(p);
    SetRotation(q);
}

// Multiplies scales axis by axis and ignores rotations between the levels: parent (2, 2, 2) and
// local (1, 3, 1) give (2, 6, 2).
glm::vec3 Transform::LossyScale() const { return _parent ? _parent->LossyScale() * _localScale : _localScale; }

glm::vec3 Transform::TransformPoint(const glm::vec3& p) const { return glm::vec3(LocalToWorldMatrix() * glm::vec4(p, 1.0f)); }

glm::vec3 Transform::InverseTransformPoint(const glm::vec3& p) const {
    return glm::vec3(WorldToLocalMatrix() * glm::vec4(p, 1.0f));
}

void Transform::LookAt(const glm::vec3& worldPoint, const glm::vec3& up) {
    glm::vec3 dir = worldPoint - Position();
    // A point closer than about 1e-6 gives no usable direction, so the rotation stays as it is.
    if (glm::dot(dir, dir) < 1e-12f) return;
    dir = glm::normalize(dir);
    glm::vec3 u = up;
    if (std::abs(glm::dot(dir, glm::normalize(u))) > 0.9999f) u = glm::vec3(0, 0, 1);
    // Columns: right, up, forward (+Z forward, +X right).
    const glm::vec3 right = glm::normalize(glm::cross(u, dir));
    const glm::vec3 realUp = glm::cross(dir, right);
    SetRotation(glm::quat_cast(glm::mat3(right, realUp, dir)));
}

void Transform::Rotate(const glm::vec3& eulerDegrees) {
    // The new turn is multiplied on the right, so it is made about the transform's own axes rather
    // than the parent's.
    _localRotation = glm::normalize(_localRotation * QuaternionFromEuler(eulerDegrees));
    PoseChanged();
}

// Moves this transform to the end of the new parent's children; null makes it a root. With
// worldPositionStays false the local values stay, so the object moves with its new parent's frame.
void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == _parent || parent == this) return;
    if (parent && parent->IsChildOf(*this)) return; // would make a cycle
    // The world pose must be read before the links change, since afterwards it would be computed
    // from the new parent.
    const glm::vec3 worldPos = Position();
    const glm::quat worldRot = Rotation();
    const glm::vec3 worldScale = LossyScale();
    if (_parent) {
        auto& siblings = _parent->_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    _parent = parent;
    if (parent) parent->_children.push_back(this);
    PoseChanged();
    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        const glm::vec3 ps = parent ? parent->LossyScale() : glm::vec3(1.0f);
        // World scale 6 under a parent scale of 2 gives local 3. An axis where the parent's scale
        // is 0 cannot be divided and takes the world value.
        _localScale = glm::vec3(ps.x != 0 ? worldScale.x / ps.x : worldScale.x, ps.y != 0 ? worldScale.y / ps.y : worldScale.y,
                                ps.z != 0 ? worldScale.z / ps.z : worldScale.z);
        PoseChanged();
    }
    GameObject& go = GetGameObject();
    // Comes last because it may run enable and disable callbacks, which should see the finished
    // hierarchy. Without a parent the object's own flag decides.
    go.GetScene().RefreshActive(&go, parent ? parent->GetGameObject().ActiveInHierarchy() : true);
}

// Follows a path such as "Arm/Hand" one level at a time. The first child with a matching name is
// taken at each level without going back to a namesake, inactive children count, and an empty path
// returns this transform.
Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* child : current->_children)
            if (child->GetGameObject().Name() == name && !child->GetGameObject().IsDestroyRequested()) {
                next = child;
                break;
            }
        if (!next) return nullptr;
        current = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<Transform*>(current);
}

Transform& Transform::Root() {
    Transform* t = this;
    while (t->_parent) t = t->_parent;
    return *t;
}

bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->_parent)
        if (t == &other) return true;
    return false;
}

size_t Transform::GetSiblingIndex() const {
    if (!_parent) return 0;
    const auto& s = _parent->_children;
    return static_cast<size_t>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetSiblingIndex(size_t index) {
    if (!_parent) return;
    auto& s = _parent->_children;
    // Removed first, so the index counts positions among the others: moving A to 2 in A, B, C
    // leaves B, C and inserts A at the end.
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    index = std::min(index, s.size());
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(index), this);
}

void Transform::SetAsLastSibling() {
    // The size still includes this transform and is one too high after removal; SetSiblingIndex
    // clamps it to the end.
    if (_parent) SetSiblingIndex(_parent->_children.size());
}

} // namespace Platform
