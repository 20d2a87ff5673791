#pragma once
// The player's persistent data: four stats in the stats store, read and written by key. Nothing
// is cached here.
#include <cstdint>
#include <memory>

#include "stats/StatCatalogue.h"

namespace Game::Scripts::Models {

class PlayerData {
public:
    static PlayerData& Instance();

    // The persistent catalogue handed to the stats store at boot.
    static const std::shared_ptr<Plugins::TovStats::StatCatalogue>& Stats();
    // Temporary stats; empty, and not handed to any store.
    static const std::shared_ptr<Plugins::TovStats::StatCatalogue>& TmpStats();

    int32_t CurrencyAmount() const;
    void SetCurrencyAmount(int32_t value);
    int32_t PlayerLevel() const; // 1-based
    void SetPlayerLevel(int32_t value);
    // Adds coins (a negative amount takes them), held at the stat's bounds instead of wrapping.
    void AddCurrency(int64_t amount);
    // The level a game at `level` leads to: one up when won, held at the stat's bounds. What
    // AdvancePlayerLevel stores.
    static int32_t LevelAfter(int32_t level, bool success);
    void AdvancePlayerLevel();
    bool FirstLevelCompleted() const;
    void SetFirstLevelCompleted(bool value);
    bool Vibration() const;
    void SetVibration(bool value);

private:
    PlayerData() = default;
};

} // namespace Game::Scripts::Models
