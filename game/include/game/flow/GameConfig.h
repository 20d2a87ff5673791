#pragma once

namespace Game::Scripts::Models {

// Game-wide constants live here; the game has none yet.
class GameConfig {
public:
    GameConfig() = delete;
};

} // namespace Game::Scripts::Models
