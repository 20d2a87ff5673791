/*
 * Turns raw pointer events into drag events for gameplay. OnBeginDrag parks the event and a keyed
 * coroutine waits until OnDrag sees the pointer pass a distance threshold; then DragBegin is
 * raised, or the event is cached if input is inactive. OnDrag raises the continuing movement, both
 * in screen terms and as a ground direction turned to match the camera. Toggle switches input on
 * or off, even in the middle of a press.
 */
#include "game/gameplay/DragInputController.h"

#include "foundation/CoroutineController.h"
#include "platform/core/Engine.h"
#include "platform/core/FieldCodec.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/ui/EventSystem.h"

namespace Game::Scripts::Helpers {

void InputController::DeclareFields(Platform::FieldList<InputController>& f) {
    f.Add("InputType", &InputController::inputType);
    f.Add("_raycastCatcher", &InputController::_raycastCatcher);
}

namespace {
struct Press {
    bool pressed = false;
};
// The flag lives in a platform service, not in a controller, so every InputController reads and
// writes the same pressed state.
bool& PressedFlag() { return Platform::Service<Press>().pressed; }
} // namespace

bool InputController::IsPressed() { return PressedFlag(); }
void InputController::SetPressed(bool pressed) { PressedFlag() = pressed; }

Platform::Camera* InputController::MainCamera() {
    if (!_mainCamera) _mainCamera = Platform::Camera::Main();
    return _mainCamera.Get();
}

void InputController::Start() {
    _halfScreen = Platform::Screen::Size() * 0.5f;
    _joystickEnabled = false;
    _idle = false;
}

void InputController::OnPointerDown(PointerEventData& eventData) {
    // PointerDown depends on _active, whereas the pressed flag and the Pressed event are updated
    // either way. That is how Toggle can tell that a finger is already down when input comes on.
    if (_active) PointerDown.Raise(eventData.pressPosition);
    SetPressed(true);
    Pressed.Raise(true);
}

void InputController::OnPointerUp(PointerEventData&) {
    if (_active) PointerUp.Raise();
    // A press released before the threshold was reached must not produce a late DragBegin, so the
    // wait is ended here.
    if (KavroCoroutine::CoroutineController::IsCoroutineRunning(WaitJoystickCoroutineKey))
        KavroCoroutine::CoroutineController::StopCoroutine(WaitJoystickCoroutineKey);
    SetPressed(false);
    Pressed.Raise(false);
    _cachedEvent.reset();
}

Platform::Routine InputController::WaitForJoystick() {
    while (!_joystickEnabled) co_yield Platform::NextFrame();
}

void InputController::OnBeginDrag(PointerEventData& eventData) {
    _dragStart = eventData.position;
    _pendingBegin = eventData;
    // The callback may run many frames later, so it goes through a Ref and gives up if the
    // controller no longer exists.
    Platform::Ref<InputController> self = this;
    KavroCoroutine::CoroutineController::StartCoroutine(WaitForJoystick(), WaitJoystickCoroutineKey, true, [self](bool stopped) {
        InputController* me = self.Get();
        if (stopped || !me || !me->_pendingBegin) return;
        me->_idle = false;
        if (me->_active) {
            DragBegin.Raise(glm::vec3(me->_pendingBegin->pressPosition, 0.0f));
            me->_lastBeginEvent = me->_pendingBegin;
        } else {
            // Input is off at this point, so the begin event is kept, and OnDrag raises it on the
            // first drag after input is switched on.
            me->_cachedEvent = me->_pendingBegin;
        }
    });
}

// On a 1000 by 2000 screen with the pointer at (750, 500), the scaled mode gives (0.75, 0.25) and
// the screen mode gives (250, -500) from the centre. The joystick mode measures from the point
// where the press began.
glm::vec2 InputController::CalculateInputDirection(const PointerEventData& eventData) const {
    switch (inputType) {
    case InputType::ScaledScreenSpace: return eventData.position / Platform::Screen::Size();
    case InputType::ScreenSpace: return eventData.position - _halfScreen;
    case InputType::LocalJoystick: return eventData.position - eventData.pressPosition;
    }
    return eventData.position;
}

void InputController::OnDrag(PointerEventData& eventData) {
    // The threshold is scaled by dpi, so it stands for the same physical finger travel on coarse
    // and dense screens. Once passed, it stays passed until the drag ends or Toggle runs.
    if (!_joystickEnabled && glm::distance(eventData.position, eventData.pressPosition) > Platform::Screen::dpi() * InitialInputTreshold())
        _joystickEnabled = true;
    if (inputType == InputType::ScaledScreenSpace) {
        const glm::vec2 size = Platform::Screen::Size();
        ScaledDragging.Raise(glm::vec3(eventData.position.x / size.x, eventData.position.y / size.y, 0.0f));
        return;
    }
    if (inputType == InputType::LocalJoystick && !_joystickEnabled) return;
    const glm::vec2 d = CalculateInputDirection(eventData);
    // Screen up becomes forward on the ground plane. Applying just the camera's yaw keeps the
    // direction flat however far the camera tilts down.
    glm::vec3 ground(d.x, 0.0f, d.y);
    if (Platform::Camera* cam = MainCamera()) {
        const float yaw = cam->GetTransform().EulerAngles().y;
        ground = Platform::QuaternionFromEuler(glm::vec3(0.0f, yaw, 0.0f)) * ground;
    }
    if (!_active) return;
    // A begin event held back while input was off goes out first, so listeners get DragBegin
    // before any movement.
    if (_cachedEvent) {
        DragBegin.Raise(glm::vec3(_cachedEvent->pressPosition, 0.0f));
        _cachedEvent.reset();
    }
    Dragging.Raise(eventData.position, eventData.delta);
    DragInProgress.Raise(ground, glm::vec3(d.x, d.y, 0.0f));
}

void InputController::OnEndDrag(PointerEventData& eventData) {
    _joystickEnabled = false;
    _idle = true;
    if (_active) DragEnd.Raise(eventData);
    else _cachedEvent.reset();
}

void InputController::Toggle(bool on) {
    _joystickEnabled = false;
    _active = on;
    if (auto* catcher = _raycastCatcher.Get()) catcher->GetGameObject().SetActive(on);
    if (on && IsPressed()) {
        if (_lastBeginEvent) {
            // A copy is replayed, so OnDrag works on its own event and the stored one stays as it
            // was.
            PointerEventData replay = *_lastBeginEvent;
            OnDrag(replay);
        }
        PointerEventData fresh;
        fresh.position = Platform::Input::PointerPosition();
        fresh.pressPosition = fresh.position;
        // This is stored after the replay because OnDrag uses up _cachedEvent. The next drag then
        // begins at the current pointer position, not where the finger first landed.
        _cachedEvent = fresh;
    }
    if (KavroCoroutine::CoroutineController::IsCoroutineRunning(WaitJoystickCoroutineKey))
        KavroCoroutine::CoroutineController::StopCoroutine(WaitJoystickCoroutineKey);
}

void InputController::Reset() {
    SetPressed(false);
    Pressed.Raise(false);
    Toggle(false);
}

} // namespace Game::Scripts::Helpers
