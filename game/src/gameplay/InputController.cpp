#include "game/gameplay/InputController.h"

#include "platform/input/Input.h"

namespace Game::Scripts::Controllers {

namespace {
glm::vec3 PointerPosition3() {
    const glm::vec2 p = Platform::Input::PointerPosition();
    return {p.x, p.y, 0.0f};
}
} // namespace

bool InputController::IsPointerOverUI() {
    _raycastResults.clear();
    Platform::UI::EventSystem::RaycastAll(Platform::Input::PointerPosition(), _raycastResults);
    return !_raycastResults.empty();
}

void InputController::Update() {
    const glm::vec3 position = PointerPosition3();
    // A finger already down when this controller starts (a level loaded under a held finger,
    // behind the curtain) counts as a press that begins now, unless it rests on the UI.
    const bool adopted = !_started && Platform::Input::PointerHeld() && !Platform::Input::PointerDown();
    _started = true;
    if ((Platform::Input::PointerDown() || adopted) && !IsPointerOverUI()) {
        inputExists = true;
        _firstClickPosition = position;
        PressOccured.Raise(position);
    }
    if (Platform::Input::PointerHeld() && inputExists) {
        PressContinues.Raise(position);
        if (position != _firstClickPosition) {
            MoveOccured.Raise(position - _firstClickPosition);
            _firstClickPosition = position;
        }
    }
    if (Platform::Input::PointerUp()) {
        inputExists = false;
        _cancelPosition = position;
        PressCancelled.Raise(position);
    }
}

} // namespace Game::Scripts::Controllers
