#include "game/flow/LevelBehaviour.h"

namespace Game::Scripts::Behaviours {

void LevelBehaviour::Initialize(std::function<void()> onInitialized) {
    Started.Raise();
    Configuration();
    if (onInitialized) onInitialized();
}

void LevelBehaviour::Configuration() {}

void LevelBehaviour::Dispose() {}

} // namespace Game::Scripts::Behaviours
