#pragma once
// What a game's data adds up to: players, daily active players, sessions and their lengths,
// the progress funnel, A/B groups and quality settings by device model. One JSON object, read
// by the `stats` command and by the dashboard alike, so both always show the same numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tracker/Database.h"
#include "tracker/Games.h"

namespace Tracker {

Json GameStats(Db& db, const Game& game, int days = 30);

// The median of (setting, votes) pairs in rising setting order; none without votes.
std::optional<int64_t> MedianSetting(const std::vector<std::pair<int64_t, int64_t>>& votes);
// The quality setting served to devices of `model`: the median of its votes. The stats show the
// same figure, so what /initialize serves and what the pages say agree.
std::optional<int64_t> ServedQuality(Db& db, int64_t gameId, const std::string& model);
std::string StatsText(const Json& stats);

// The dashboard's pages (HTML with inline SVG charts; every text from the data is escaped).
std::string DashboardIndexPage(const std::vector<Game>& games);
std::string DashboardGamePage(const Json& stats);
std::string HtmlEscape(const std::string& text);

} // namespace Tracker
