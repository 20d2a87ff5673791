/*
 * Draws a marker at the held pointer and a trail of fading dots behind it. Install builds the
 * canvas and its discs once, and LateUpdate then only moves, resizes and fades them. The trail is
 * a ring buffer of TrailLength dots, where entry i of `_trail` is drawn by entry i of
 * `_trailImages`.
 */
#include "Touches.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"

namespace Roofshot::App {

namespace {

using Platform::UI::Image;
using Platform::UI::RectTransform;

// A corner radius of half the side turns the square image into a circle.
Image* MakeDisc(Platform::Scene& scene, Platform::Transform& parent, const char* name, float size, Platform::Color color) {
    Platform::GameObject* object = scene.CreateGameObject(name, &parent);
    auto* rect = object->AddComponent<RectTransform>();
    rect->sizeDelta = {size, size};
    auto* image = object->AddComponent<Image>();
    image->color = color;
    image->cornerRadius = size * 0.5f;
    image->raycastTarget = false; // the overlay never takes a press from the game
    return image;
}

// The radius is recomputed with the size; otherwise a resized disc would stop being round.
void Place(Image* image, glm::vec2 canvasPoint, float size, float alpha) {
    auto* rect = image->GetGameObject().GetComponent<RectTransform>();
    rect->anchoredPosition = canvasPoint;
    rect->sizeDelta = {size, size};
    image->cornerRadius = size * 0.5f;
    image->color.a = alpha;
}

} // namespace

TouchOverlay* TouchOverlay::Install() {
    Platform::Scene& scene = Platform::Engine::Get().GetScene();
    Platform::GameObject* root = scene.CreateGameObject("TouchOverlay");
    scene.DontDestroyOnLoad(root);
    auto* canvas = root->AddComponent<Platform::UI::Canvas>();
    canvas->sortingOrder = SortingOrder;
    auto* overlay = root->AddComponent<TouchOverlay>();
    overlay->_canvas = canvas;
    // Trail first: later siblings draw on top, so the marker covers its own trail.
    for (int i = 0; i < TrailLength; ++i) {
        Image* dot = MakeDisc(scene, root->GetTransform(), "TouchTrail", MarkerSize * 0.5f, {1.0f, 1.0f, 1.0f, 0.0f});
        overlay->_trailImages.push_back(dot);
    }
    // All discs start with alpha 0 and stay unseen until LateUpdate places them. The marker is
    // 70.2 units wide on a ring of 90, which leaves a dark rim of 9.9 units that shows on light
    // backgrounds.
    overlay->_markerRing = MakeDisc(scene, root->GetTransform(), "TouchRing", MarkerSize, {0.1f, 0.1f, 0.1f, 0.0f});
    overlay->_marker = MakeDisc(scene, root->GetTransform(), "TouchMarker", MarkerSize * 0.78f, {1.0f, 1.0f, 1.0f, 0.0f});
    return overlay;
}

void TouchOverlay::LateUpdate() {
    // Unscaled time lets the trail fade even while the game's time scale is 0. The cap on age
    // keeps `life` below from going negative.
    const float dt = Platform::Time::UnscaledDeltaTime();
    for (Dot& dot : _trail) dot.age = std::min(TrailSeconds, dot.age + dt);

    const bool held = Platform::Input::PointerHeld();
    const glm::vec2 point = _canvas->ScreenToCanvasPoint(Platform::Input::PointerPosition());
    if (held) {
        // A dot every few canvas units of movement, so a fast drag leaves a line, a still finger none.
        if (Platform::Input::PointerDown()) _lastPoint = point;
        // The threshold is 90 * 0.2 = 18 units. The press itself resets `_lastPoint`, so the jump
        // from the last release to a new press lays no dot. One frame lays at most one dot,
        // however far the pointer moved.
        if (glm::length(point - _lastPoint) >= MarkerSize * 0.2f) {
            _trail[_nextDot] = {point, 0.0f};
            // After the twelfth dot the index wraps to 0 and the oldest dot is overwritten.
            _nextDot = (_nextDot + 1) % TrailLength;
            _lastPoint = point;
        }
    }
    Place(_markerRing, point, MarkerSize, held ? 0.55f : 0.0f);
    Place(_marker, point, MarkerSize * 0.78f, held ? 0.85f : 0.0f);
    for (int i = 0; i < TrailLength; ++i) {
        const Dot& dot = _trail[i];
        // Life runs from 1 to 0. A new dot is 90 * 0.65 = 58.5 units wide with alpha 0.85; at
        // 0.225 s life is 0.5, giving 42.75 units and alpha 0.425; at 0.45 s it is invisible.
        const float life = 1.0f - dot.age / TrailSeconds;
        Place(_trailImages[i], dot.canvasPoint, MarkerSize * (0.3f + 0.35f * life), 0.85f * life);
    }
}

} // namespace Roofshot::App
