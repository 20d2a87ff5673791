#pragma once
// Pointer input as the game sees it: one primary pointer (the first touch or the main mouse
// button), latched once per frame by the InputSystem.
//
// Positions are screen points: pixels from the BOTTOM-LEFT corner, y up (see Screen.h). Sources
// that think in top-left coordinates (a window, an input script) convert with Screen::FromTopLeft
// before they feed.
//
//   Input::SimulateDown({100, 200});   // queued ...
//   engine.Step(1 / 60.f);             // ... latched at the start of this frame
//   Input::PointerDown();              // true during this frame only
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Engine.h"

namespace Platform {

enum class PointerPhase : uint8_t { Down, Move, Up };

const char* ToString(PointerPhase phase);

// One raw pointer event as a source reports it.
struct PointerEvent {
    PointerPhase phase = PointerPhase::Move;
    glm::vec2 position{0.0f}; // screen point, bottom-left origin
    int pointerId = 0;        // touch finger or mouse; only the primary pointer is tracked

    bool operator==(const PointerEvent&) const = default;
};

class Input {
public:
    // With multi-touch off only one touch is ever reported.
    static bool MultiTouchEnabled();
    static void SetMultiTouchEnabled(bool enabled);

    // Queues an event for the next frame start. The entry point of every source: tests, the input
    // script player, the window. Adds the input and UI event systems to the running engine when
    // they are missing (call it between frames or from a PointerSource).
    static void Feed(const PointerEvent& event);
    static void SimulateDown(glm::vec2 screenPoint, int pointerId = 0) { Feed({PointerPhase::Down, screenPoint, pointerId}); }
    static void SimulateMove(glm::vec2 screenPoint, int pointerId = 0) { Feed({PointerPhase::Move, screenPoint, pointerId}); }
    static void SimulateUp(glm::vec2 screenPoint, int pointerId = 0) { Feed({PointerPhase::Up, screenPoint, pointerId}); }

    // The primary pointer during the current frame.
    static bool PointerDown();  // went down this frame
    static bool PointerHeld();  // is down now (also in the frame it went down)
    static bool PointerUp();    // went up this frame
    static glm::vec2 PointerPosition();
    static glm::vec2 PointerDelta(); // position change since the last frame
    static glm::vec2 PressPosition(); // where the current or last press began

    // What happened to the primary pointer this frame, in order (the UI event system replays it).
    // A down while already down, an up while not down and events of other pointers during a
    // press are dropped; consecutive moves of one frame arrive merged into the last of them.
    static std::span<const PointerEvent> FrameEvents();
    // Events fed but not yet latched.
    static size_t PendingCount();

    // Forgets the pointer state and pending events; also runs when the engine is torn down.
    static void Reset();

private:
    friend class InputSystem;
    static void Latch();
};

// Something that feeds pointer events each frame, polled by the InputSystem before it latches.
class PointerSource {
public:
    virtual ~PointerSource() = default;
    // unscaledTime: seconds of unscaled time since the engine started, this frame included.
    virtual void Poll(double unscaledTime) = 0;
};

// Latches the frame's pointer state at frame start, before the UI event system.
class InputSystem final : public EngineSystem {
public:
    // A system that consumes pointer events (the UI's event system) and is added together with
    // the input system. Registered once per process by the layer that owns it.
    static void AddCompanion(void (*add)());

    void AddSource(std::shared_ptr<PointerSource> source);
    void RemoveSource(const PointerSource* source);
    size_t SourceCount() const { return _sources.size(); }

    void OnFrameStart() override;
    // Pointer events mean nothing without the layers that consume them (the UI's event system);
    // adding them here keeps them from being added later from inside a frame phase.
    void OnAdded(Engine&) override;
    int Order() const override { return SystemOrder::Input; }

private:
    static std::vector<void (*)()>& Companions();
    std::vector<std::shared_ptr<PointerSource>> _sources;
};

} // namespace Platform
