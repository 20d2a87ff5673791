#pragma once
// Base of every level component: the root of a level template carries one.
#include <functional>

#include "platform/Component.h"
#include "platform/StaticEvent.h"

namespace Game::Scripts::Behaviours {

class LevelBehaviour : public Platform::Component {
public:
    static inline Platform::StaticEvent<> Started;
    static inline Platform::StaticEvent<bool /*isSuccess*/, int /*multiplier*/> Completed;

    // Called right after the level was instantiated: raises Started, configures, then runs
    // onInitialized.
    void Initialize(std::function<void()> onInitialized);
    virtual void Configuration();
    // Called before the level object is destroyed.
    virtual void Dispose();
};

} // namespace Game::Scripts::Behaviours
