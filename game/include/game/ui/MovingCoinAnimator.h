#pragma once
// The reward's flying coins: each coin bursts out to a random spot around the panel's centre,
// then flies to the target (the coin counter). Hooks tell when the first and the last coin land.
#include <functional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

namespace Game::Scripts::Views::Elements {

class MovingCoinAnimator : public Platform::Component {
public:
    // The coin images in flight order; at least one is needed, or no hook is ever called.
    std::vector<Platform::Ref<Platform::GameObject>> _coins;
    Platform::Ref<Platform::Transform> _targetPosition;
    float duration = 0.0f;

    void Move(std::function<void()> onFirstCoinCollected, std::function<void()> onLastCoinCollected);
    // Moves the flight's target to the given object's world position.
    void SetTargetPosition(Platform::GameObject* target);
    float GetDuration() const { return duration; }

    static void DeclareFields(Platform::FieldList<MovingCoinAnimator>& f);

protected:
    void Start() override;

private:
    void FlyToTarget(size_t index);
    void Arrived(size_t index);

    std::function<void()> _firstCoinCollected;
    std::function<void()> _lastCoinCollected;
};

} // namespace Game::Scripts::Views::Elements
