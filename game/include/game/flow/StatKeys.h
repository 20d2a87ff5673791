#pragma once

namespace Game::Scripts::Models {

// Keys of the player's persistent stats in the preferences store.
struct StatKeys {
    static constexpr const char* CurrencyAmount = "CurrencyAmount";
    static constexpr const char* PlayerLevel = "PlayerLevel";
    static constexpr const char* Vibration = "Vibration";
    static constexpr const char* FirstLevelCompleted = "FirstLevelCompleted";
};

} // namespace Game::Scripts::Models
