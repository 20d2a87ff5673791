#pragma once
// The drag tutorial: the hand swings to one side and back, then to the other, until a drag begins
// on the drag source.
#include <glm/glm.hpp>

#include "game/ui/TutorialBase.h"

namespace Game::Scripts::Tutorials {

class DragTutorial : public TutorialBase {
public:
    static constexpr float MoveAmount = 120.0f;
    void Animate(std::function<void()> onComplete, const std::string& text, float speedMultiplier) override;
    static void DeclareFields(Platform::FieldList<DragTutorial>& f) { f.Inherit<TutorialBase>(); }

protected:
    void OnDestroy() override;

private:
    void OnDragBegin(glm::vec3 position);
    void Swing(float moveAmount, float speedMultiplier);
    bool _dragSubscribed = false;
};

} // namespace Game::Scripts::Tutorials
