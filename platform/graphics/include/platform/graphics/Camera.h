#pragma once
// A perspective camera looking along its transform's forward (+Z), with conversions between world,
// viewport and screen coordinates for aiming and the HUD.
//
// Coordinates: screen points are pixels of the Screen (Screen.h) with the origin at the bottom-left
// corner and y up; viewport points are the same with the screen mapped to 0..1. The z of a screen
// or viewport point is the distance in front of the camera along its forward axis, in world units.
#include <glm/glm.hpp>

#include "platform/core/Color.h"
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace Platform {

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f}; // unit length
    glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Component {
public:
    float fieldOfView = 60.0f; // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};

    static void DeclareFields(FieldList<Camera>& f);

    ~Camera() override;

    // The first enabled camera whose object is tagged "MainCamera"; failing that the first enabled
    // camera; null when there is none.
    static Camera* Main();

    // Every camera renders to the whole screen.
    int PixelWidth() const;
    int PixelHeight() const;
    float Aspect() const;

    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
    glm::vec3 ViewportToWorldPoint(const glm::vec3& viewport) const;
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
    glm::vec3 ScreenToViewportPoint(const glm::vec3& screen) const;
    glm::vec3 ViewportToScreenPoint(const glm::vec3& viewport) const;
    // From the camera's position through the point (z is ignored).
    Ray ScreenPointToRay(const glm::vec3& screen) const;
    Ray ViewportPointToRay(const glm::vec3& viewport) const;

    // For the renderer, in OpenGL's convention (the view looks down -Z, clip depth -1..1).
    glm::mat4 ViewMatrix() const;
    glm::mat4 ProjectionMatrix() const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    float TanHalfFov() const;
};

} // namespace Platform
