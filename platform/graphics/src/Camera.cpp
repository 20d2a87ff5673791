/*
 * Turns a camera's pose and lens settings into matrices and into conversions between world,
 * viewport and screen points. Viewport x and y run 0..1 across the picture, and z is the depth
 * along the camera's forward axis. The screen variants scale by the pixel size and hand over to
 * the viewport ones, which share TanHalfFov and Aspect so that both directions match. Enabled
 * cameras stand in a shared list, from which Main picks.
 */
#include "platform/graphics/Camera.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "platform/core/FieldCodec.h"
#include "platform/core/LiveList.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/core/Transform.h"

namespace Platform {

void Camera::DeclareFields(FieldList<Camera>& f) {
    f.Add("fieldOfView", &Camera::fieldOfView);
    f.Add("nearClipPlane", &Camera::nearClipPlane);
    f.Add("farClipPlane", &Camera::farClipPlane);
    f.Add("backgroundColor", &Camera::backgroundColor);
}

namespace {

// Enabled cameras in enable order.
using EnabledCameras = LiveList<Camera>;

// Keeps the divisions finite for points in the camera's own plane.
float SafeDepth(float z) {
    constexpr float minDepth = 1e-6f;
    if (std::abs(z) >= minDepth) return z;
    return z < 0 ? -minDepth : minDepth;
}

} // namespace

Camera::~Camera() { EnabledCameras::Leave(this); }

void Camera::OnEnable() {
    // Leaving first keeps a repeated enable from listing the camera twice.
    EnabledCameras::Leave(this);
    EnabledCameras::Join(this);
}

void Camera::OnDisable() { EnabledCameras::Leave(this); }

// The first enabled camera tagged MainCamera wins; without a match it is the front of the list,
// and null when the list is empty.
Camera* Camera::Main() {
    const auto list = EnabledCameras::Current();
    for (Camera* c : list)
        if (c->GetGameObject().CompareTag("MainCamera")) return c;
    return list.empty() ? nullptr : list.front();
}

int Camera::PixelWidth() const { return std::max(1, Screen::width()); }
int Camera::PixelHeight() const { return std::max(1, Screen::height()); }

float Camera::Aspect() const { return static_cast<float>(PixelWidth()) / static_cast<float>(PixelHeight()); }

float Camera::TanHalfFov() const {
    // At 0 degrees the view would have no extent to divide by, and towards 180 the tangent runs
    // off to infinity.
    const float fov = std::clamp(fieldOfView, 0.01f, 179.0f);
    return std::tan(glm::radians(fov) * 0.5f);
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    const Transform& t = GetTransform();
    const glm::vec3 local = glm::inverse(t.Rotation()) * (world - t.Position());
    const float z = SafeDepth(local.z);
    const float halfHeight = z * TanHalfFov();
    const float halfWidth = halfHeight * Aspect();
    // With a 60 degree view and depth 10 the half height is about 5.77, so local y 5.77 lands on
    // 1.0, the top edge. The z handed back is the true depth, negative behind the camera, where x
    // and y come out mirrored.
    return {0.5f + 0.5f * local.x / halfWidth, 0.5f + 0.5f * local.y / halfHeight, local.z};
}

glm::vec3 Camera::ViewportToWorldPoint(const glm::vec3& viewport) const {
    const Transform& t = GetTransform();
    const float halfHeight = viewport.z * TanHalfFov();
    const float halfWidth = halfHeight * Aspect();
    const glm::vec3 local{(viewport.x * 2.0f - 1.0f) * halfWidth, (viewport.y * 2.0f - 1.0f) * halfHeight, viewport.z};
    return t.Position() + t.Rotation() * local;
}

glm::vec3 Camera::ScreenToViewportPoint(const glm::vec3& screen) const {
    return {screen.x / static_cast<float>(PixelWidth()), screen.y / static_cast<float>(PixelHeight()), screen.z};
}

glm::vec3 Camera::ViewportToScreenPoint(const glm::vec3& viewport) const {
    return {viewport.x * static_cast<float>(PixelWidth()), viewport.y * static_cast<float>(PixelHeight()), viewport.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

Ray Camera::ViewportPointToRay(const glm::vec3& viewport) const {
    const Transform& t = GetTransform();
    // Depth 1 is arbitrary but must not be 0, where the point would fall on the origin and leave
    // no direction.
    const glm::vec3 through = ViewportToWorldPoint({viewport.x, viewport.y, 1.0f});
    Ray ray;
    ray.origin = t.Position();
    ray.direction = glm::normalize(through - ray.origin);
    return ray;
}

Ray Camera::ScreenPointToRay(const glm::vec3& screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

glm::mat4 Camera::ViewMatrix() const {
    const Transform& t = GetTransform();
    // Built without the object's scale, which would otherwise stretch the picture.
    const glm::mat4 cameraToWorld = glm::translate(glm::mat4(1.0f), t.Position()) * glm::mat4_cast(t.Rotation());
    // Our cameras look along +Z; OpenGL's look along -Z.
    return glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(cameraToWorld);
}

glm::mat4 Camera::ProjectionMatrix() const {
    // The same limits as in TanHalfFov, so the drawn picture agrees with the point conversions.
    const float fov = std::clamp(fieldOfView, 0.01f, 179.0f);
    const float nearPlane = std::max(nearClipPlane, 1e-4f);
    // The projection divides by the distance between the planes: near 0.3 with far 0.1 gives far
    // 0.3003.
    const float farPlane = std::max(farClipPlane, nearPlane * 1.001f);
    return glm::perspective(glm::radians(fov), Aspect(), nearPlane, farPlane);
}

} // namespace Platform
