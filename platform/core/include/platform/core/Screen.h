#pragma once
// The display as the game sees it: size in pixels and pixel density, the running engine's (a new
// engine starts at 720x1280 and 320 dpi).
//
// Screen points throughout the engine (pointer positions, UI raycasts, canvas conversions) are in
// pixels with the origin at the BOTTOM-LEFT corner and y pointing up. Window systems and input
// scripts report positions from the top-left; convert them once at that edge with FromTopLeft.
#include <glm/glm.hpp>

#include "platform/core/StaticEvent.h"

namespace Platform {

class Screen {
public:
    static constexpr int DefaultWidth = 720;
    static constexpr int DefaultHeight = 1280;
    static constexpr float DefaultDpi = 320;

    static int width();
    static int height();
    static float dpi();
    static glm::vec2 Size() { return {static_cast<float>(width()), static_cast<float>(height())}; }

    // Non-positive sizes or densities are refused (logged; the old value stays).
    static bool SetResolution(int width, int height);
    static bool SetDpi(float dpi);

    // A top-left point (window, input script) as a bottom-left screen point, and back.
    static glm::vec2 FromTopLeft(glm::vec2 topLeft) { return {topLeft.x, static_cast<float>(height()) - topLeft.y}; }
    static glm::vec2 ToTopLeft(glm::vec2 screenPoint) {
        return {screenPoint.x, static_cast<float>(height()) - screenPoint.y};
    }

    // Raised after the size or the density changed.
    static inline StaticEvent<> Changed;
};

} // namespace Platform
