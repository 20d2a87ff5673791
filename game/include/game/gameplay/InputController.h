#pragma once
// The gesture source of the game: turns the primary pointer into press / hold / move / release
// events. Presses that begin on a UI element are not reported (their release still is), so
// buttons never drive the car or the gun. A finger already held when the controller starts
// counts as a press beginning on its first frame.
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/StaticEvent.h"
#include "platform/ui/EventSystem.h"

namespace Game::Scripts::Controllers {

class InputController : public Platform::Component {
public:
    // Screen pixels, z = 0. MoveOccured carries the displacement since the last report.
    static inline Platform::StaticEvent<glm::vec3> PressOccured;
    static inline Platform::StaticEvent<glm::vec3> PressContinues;
    static inline Platform::StaticEvent<glm::vec3> MoveOccured;
    static inline Platform::StaticEvent<glm::vec3> PressCancelled;

    static void DeclareFields(Platform::FieldList<InputController>&) {}

    bool IsPointerOverUI();
    bool InputExists() const { return inputExists; }

protected:
    void Update() override;

private:
    bool inputExists = false;
    bool _started = false; // the first frame has been seen
    glm::vec3 _firstClickPosition{0.0f};
    glm::vec3 _cancelPosition{0.0f};
    std::vector<Platform::UI::RaycastResult> _raycastResults; // reused for every check
};

} // namespace Game::Scripts::Controllers
