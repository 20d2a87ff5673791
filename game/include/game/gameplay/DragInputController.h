/*
 * Receives the UI system's pointer and drag callbacks on a singleton component and passes them on
 * through static events, so a listener can subscribe without holding the instance. The callbacks
 * and the waiting routine work on the same private state: the flags, the drag start and the stored
 * event copies. Because a drag start may be held back across frames, a change to one callback has
 * to be checked against the others and against the wait.
 */
#pragma once
// The drag source: turns the UI pointer and drag callbacks of a full-screen catcher image into
// joystick-style drag events. Only the drag tutorial listens to it. A drag counts once it has
// moved dpi x 0.005 pixels from its press point; until then a keyed wait holds the drag start back.
#include <array>
#include <cstdint>
#include <optional>

#include <glm/glm.hpp>

#include "foundation/KavLog.h"
#include "foundation/SingletonBehaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/StaticEvent.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/EventHandlers.h"
#include "platform/ui/Image.h"
#include "platform/ui/PointerEventData.h"

namespace Game::Scripts::Helpers {

enum class InputType : int32_t { LocalJoystick = 0, ScreenSpace = 1, ScaledScreenSpace = 2 };

// The unnamed parameter only selects this overload by enum type. A new enumerator needs a row here
// and a larger array size: a size raised without a row compiles and leaves an empty entry.
constexpr std::array<Platform::EnumName<InputType>, 3> EnumNames(InputType) {
    return {{{InputType::LocalJoystick, "LocalJoystick"},
             {InputType::ScreenSpace, "ScreenSpace"},
             {InputType::ScaledScreenSpace, "ScaledScreenSpace"}}};
}

class InputController : public KavroUtils::SingletonBehaviour<InputController>,
                        public Platform::UI::IPointerDownHandler,
                        public Platform::UI::IPointerUpHandler,
                        public Platform::UI::IBeginDragHandler,
                        public Platform::UI::IDragHandler,
                        public Platform::UI::IEndDragHandler {
public:
    using PointerEventData = Platform::UI::PointerEventData;

    static inline Platform::StaticEvent<bool> Pressed;
    static inline Platform::StaticEvent<glm::vec3> DragBegin;
    static inline Platform::StaticEvent<glm::vec2> PointerDown;
    // Both arguments have the same type, so a listener that swaps them still compiles.
    static inline Platform::StaticEvent<glm::vec2, glm::vec2> Dragging;          // position, delta
    static inline Platform::StaticEvent<glm::vec3> ScaledDragging;
    static inline Platform::StaticEvent<glm::vec3, glm::vec3> DragInProgress;    // turned ground direction, raw
    // Passes a reference, so a listener that needs the data after its handler returns must copy
    // it.
    static inline Platform::StaticEvent<const PointerEventData&> DragEnd;
    static inline Platform::StaticEvent<> PointerUp;

    static constexpr const char* WaitJoystickCoroutineKey = "WaitForJoystick";
    // A fraction of the screen's dpi, which keeps the physical distance equal across screens: at
    // 400 dpi it is 400 x 0.005 = 2 pixels.
    static constexpr float InitialInputTreshold() { return 0.005f; }

    InputType inputType = InputType::LocalJoystick;
    Platform::Ref<Platform::UI::Image> _raycastCatcher;

    static void DeclareFields(Platform::FieldList<InputController>& f);

    static bool IsPressed();
    bool Idle() const { return _idle; }
    bool Active() const { return _active; }
    Platform::Camera* MainCamera();

    void Toggle(bool on);
    void Reset();
    glm::vec2 CalculateInputDirection(const PointerEventData& eventData) const;

    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerUp(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;

protected:
    void Start() override;

private:
    static void SetPressed(bool pressed);
    Platform::Routine WaitForJoystick();

    Platform::Ref<Platform::Camera> _mainCamera;
    bool _active = true;
    glm::vec2 _dragStart{0.0f};
    glm::vec2 _halfScreen{0.0f};
    bool _joystickEnabled = false;
    bool _idle = false;
    // These optionals hold copies, since the reference given to a callback may not outlive it;
    // empty means no event is stored.
    std::optional<PointerEventData> _cachedEvent;
    std::optional<PointerEventData> _lastBeginEvent;
    std::optional<PointerEventData> _pendingBegin; // the begin-drag event the wait releases
    KavroLog::KavLog _log{"InputController", KavroLog::DebugLevels::Info};
};

} // namespace Game::Scripts::Helpers
