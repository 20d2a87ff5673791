#pragma once

namespace Game::Scripts::Models {

// Content types under which the navigation framework finds the game's panels.
struct GameContentTypes {
    static constexpr const char* GameOverPanel = "GameOverPanel";
    static constexpr const char* InGamePanel = "InGamePanel";
    static constexpr const char* LoadingPanel = "LoadingPanel";
    static constexpr const char* DevOptionsPopup = "DevOptionsPopup";
};

} // namespace Game::Scripts::Models
