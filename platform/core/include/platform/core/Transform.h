#pragma once
// Position, rotation and scale in a parent hierarchy. Axes: +X right, +Y up, +Z forward; Euler
// angles in degrees, applied Z, then X, then Y (a positive Y turn swings forward towards right,
// a positive X turn tips forward downwards).
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"

namespace Platform {

glm::quat QuaternionFromEuler(const glm::vec3& degrees);
glm::vec3 EulerFromQuaternion(const glm::quat& q); // each angle in [0, 360)

class Transform final : public Component {
public:
    const glm::vec3& LocalPosition() const { return _localPosition; }
    void SetLocalPosition(const glm::vec3& p) {
        _localPosition = p;
        PoseChanged();
    }
    const glm::quat& LocalRotation() const { return _localRotation; }
    void SetLocalRotation(const glm::quat& q) {
        _localRotation = glm::normalize(q);
        PoseChanged();
    }
    const glm::vec3& LocalScale() const { return _localScale; }
    void SetLocalScale(const glm::vec3& s) {
        _localScale = s;
        PoseChanged();
    }
    glm::vec3 LocalEulerAngles() const { return EulerFromQuaternion(_localRotation); }
    void SetLocalEulerAngles(const glm::vec3& degrees) {
        _localRotation = QuaternionFromEuler(degrees);
        PoseChanged();
    }

    glm::vec3 Position() const;
    void SetPosition(const glm::vec3& p);
    glm::quat Rotation() const;
    void SetRotation(const glm::quat& q);
    glm::vec3 EulerAngles() const { return EulerFromQuaternion(Rotation()); }
    void SetEulerAngles(const glm::vec3& degrees) { SetRotation(QuaternionFromEuler(degrees)); }
    glm::vec3 LossyScale() const;
    void SetPositionAndRotation(const glm::vec3& p, const glm::quat& q);

    glm::vec3 Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 Right() const { return Rotation() * glm::vec3(1, 0, 0); }
    glm::vec3 Up() const { return Rotation() * glm::vec3(0, 1, 0); }
    void LookAt(const glm::vec3& worldPoint, const glm::vec3& up = glm::vec3(0, 1, 0));
    void Translate(const glm::vec3& delta) { SetPosition(Position() + delta); }
    void Rotate(const glm::vec3& eulerDegrees); // in local space

    glm::mat4 LocalMatrix() const;
    // Cached until this transform or one above it changes.
    const glm::mat4& LocalToWorldMatrix() const;
    // A number that changes whenever the world pose (here or above) changed since it was asked
    // for: a caller that kept the last one knows without any maths whether the pose moved.
    uint32_t PoseStamp() const {
        if (!_stampTaken) TakeStamp();
        return _poseStamp;
    }
    glm::mat4 WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }
    glm::vec3 TransformPoint(const glm::vec3& p) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& p) const;
    glm::vec3 TransformDirection(const glm::vec3& d) const { return Rotation() * d; }
    glm::vec3 InverseTransformDirection(const glm::vec3& d) const { return glm::inverse(Rotation()) * d; }

    Transform* Parent() const { return _parent; }
    // Keeps the world pose by default, as editors do when re-parenting.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    size_t ChildCount() const { return _children.size(); }
    Transform* GetChild(size_t index) const { return index < _children.size() ? _children[index] : nullptr; }
    const std::vector<Transform*>& Children() const { return _children; }
    // A direct child by name, or a path of names separated by '/'.
    Transform* Find(std::string_view path) const;
    Transform& Root();
    bool IsChildOf(const Transform& other) const; // true for itself too
    size_t GetSiblingIndex() const;
    void SetSiblingIndex(size_t index);
    void SetAsLastSibling();
    void SetAsFirstSibling() { SetSiblingIndex(0); }

private:
    friend class GameObject;
    friend class Scene;
    glm::vec3 _localPosition{0.0f};
    glm::quat _localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _localScale{1.0f};
    Transform* _parent = nullptr;
    std::vector<Transform*> _children;

    // The world matrix and rotation, computed when asked for and kept until a local pose here or
    // above changes (or the parent does). A change marks the transforms below it, stopping at one
    // that is stale and whose stamp nobody took since: below such a one every transform is the
    // same (a fresh pose or a taken stamp marks the whole chain above it too).
    void PoseChanged() {
        if (!_poseStale || _stampTaken) MarkPoseStale();
    }
    void MarkPoseStale();
    void RefreshPose() const;
    void TakeStamp() const;
    mutable glm::mat4 _worldMatrix{1.0f};
    mutable glm::quat _worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
    mutable bool _poseStale = true;
    mutable bool _stampTaken = false;
    uint32_t _poseStamp = 0;
};

} // namespace Platform
