/*
 * Gives typed access to the player's progress and settings, which are stats looked up by key. The
 * accessors keep no values themselves: they go through PlayerStats, while the catalogues that
 * define the stats belong to a per-engine service. Changes made through AddCurrency and
 * AdvancePlayerLevel are first held within the stat's bounds; the plain setters pass their value
 * straight on.
 */
#include "game/flow/PlayerData.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "game/flow/StatKeys.h"
#include "platform/core/Engine.h"
#include "stats/BoolStat.h"
#include "stats/IntStat.h"
#include "stats/PlayerStats.h"

namespace Game::Scripts::Models {

using Plugins::TovStats::PlayerStats;
using Plugins::TovStats::StatCatalogue;
using namespace Tovarel::Plugins::TovStats::Models;

namespace {

struct Catalogues {
    std::shared_ptr<StatCatalogue> stats;
    std::shared_ptr<StatCatalogue> tmpStats;
};

std::shared_ptr<StatCatalogue> BuildStats() {
    auto stats = std::make_shared<StatCatalogue>();
    constexpr int32_t max = std::numeric_limits<int32_t>::max();
    stats->Add(StatKeys::CurrencyAmount, std::make_shared<IntStat>(0, max));
    stats->Add(StatKeys::PlayerLevel, std::make_shared<IntStat>(1, max));
    stats->Add(StatKeys::FirstLevelCompleted, std::make_shared<BoolStat>(false));
    stats->Add(StatKeys::Vibration, std::make_shared<BoolStat>(true));
    return stats;
}

// A new engine is a new run of the game: it starts from fresh defaults.
struct RunCatalogues {
    Catalogues catalogues{BuildStats(), std::make_shared<StatCatalogue>()};
};
Catalogues& GetCatalogues() { return Platform::Service<RunCatalogues>().catalogues; }

} // namespace

PlayerData& PlayerData::Instance() {
    static PlayerData instance;
    // The static outlives any one engine, so the catalogues are fetched on each call and not just
    // when the instance is first built.
    GetCatalogues();
    return instance;
}

const std::shared_ptr<StatCatalogue>& PlayerData::Stats() { return GetCatalogues().stats; }
const std::shared_ptr<StatCatalogue>& PlayerData::TmpStats() { return GetCatalogues().tmpStats; }

int32_t PlayerData::CurrencyAmount() const { return PlayerStats::Get<int32_t>(StatKeys::CurrencyAmount); }
void PlayerData::SetCurrencyAmount(int32_t value) { PlayerStats::Set<int32_t>(StatKeys::CurrencyAmount, value); }
int32_t PlayerData::PlayerLevel() const { return PlayerStats::Get<int32_t>(StatKeys::PlayerLevel); }
void PlayerData::SetPlayerLevel(int32_t value) { PlayerStats::Set<int32_t>(StatKeys::PlayerLevel, value); }
namespace {

// value + amount without overflow, held within the ranged stat's bounds.
int32_t Bounded(const char* key, int64_t value, int64_t amount) {
    const int64_t min = PlayerStats::GetMin<int32_t>(key);
    const int64_t max = PlayerStats::GetMax<int32_t>(key);
    constexpr int64_t reach = int64_t{1} << 33; // more than any step across the int range
    // With a maximum of 2147483647, a value already there and an amount of 1, the 64-bit sum is
    // 2147483648 and the outer clamp brings it back to 2147483647. The inner clamp keeps a huge
    // amount from overflowing the sum itself.
    return static_cast<int32_t>(std::clamp(value + std::clamp(amount, -reach, reach), min, max));
}

} // namespace

// A negative amount takes currency away, and the result stops at the stat's minimum.
void PlayerData::AddCurrency(int64_t amount) {
    SetCurrencyAmount(Bounded(StatKeys::CurrencyAmount, CurrencyAmount(), amount));
}

// Computes the next level without storing it; a failure leaves the level as it is, and a success
// at the upper bound stays there.
int32_t PlayerData::LevelAfter(int32_t level, bool success) {
    return success ? Bounded(StatKeys::PlayerLevel, level, 1) : level;
}

void PlayerData::AdvancePlayerLevel() { SetPlayerLevel(LevelAfter(PlayerLevel(), true)); }

bool PlayerData::FirstLevelCompleted() const { return PlayerStats::Get<bool>(StatKeys::FirstLevelCompleted); }
void PlayerData::SetFirstLevelCompleted(bool value) { PlayerStats::Set<bool>(StatKeys::FirstLevelCompleted, value); }
bool PlayerData::Vibration() const { return PlayerStats::Get<bool>(StatKeys::Vibration); }
void PlayerData::SetVibration(bool value) { PlayerStats::Set<bool>(StatKeys::Vibration, value); }

} // namespace Game::Scripts::Models
