#pragma once
// --show-touches: a finger marker where the pointer is down and a fading trail behind it while it
// drags, drawn over everything (a canvas of the highest sorting order), so that screen
// recordings, screenshots and videos show what the player's finger did.
#include <array>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Component.h"

namespace Platform::UI {
class Canvas;
class Image;
class RectTransform;
} // namespace Platform::UI

namespace Roofshot::App {

class TouchOverlay final : public Platform::Component {
public:
    static constexpr int SortingOrder = 32767; // above every canvas of the game
    static constexpr int TrailLength = 12;
    static constexpr float TrailSeconds = 0.45f; // a trail dot fades out over this time
    static constexpr float MarkerSize = 90.0f;  // canvas units (1080 wide reference)

    // Creates the overlay in the running engine's scene; it stays across level loads.
    static TouchOverlay* Install();

    void LateUpdate() override;

private:
    struct Dot {
        glm::vec2 canvasPoint{0.0f};
        float age = TrailSeconds; // seconds since it was laid; at TrailSeconds it is gone
    };

    Platform::UI::Canvas* _canvas = nullptr;
    Platform::UI::Image* _marker = nullptr;
    Platform::UI::Image* _markerRing = nullptr;
    std::vector<Platform::UI::Image*> _trailImages;
    std::array<Dot, TrailLength> _trail{};
    int _nextDot = 0;
    glm::vec2 _lastPoint{0.0f};
};

} // namespace Roofshot::App
