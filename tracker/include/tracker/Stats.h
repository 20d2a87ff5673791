#pragma once
// What a game's data adds up to: players, daily active players, sessions and their lengths,
// the progress funnel, A/B groups and quality settings by device model. One JSON object, read
// by the `stats` command and by the dashboard alike, so both always show the same numbers.
#include <string>

#include "tracker/Database.h"
#include "tracker/Games.h"

namespace Tracker {

Json GameStats(Db& db, const Game& game, int days = 30);
std::string StatsText(const Json& stats);

// The dashboard's pages (HTML with inline SVG charts; every text from the data is escaped).
std::string DashboardIndexPage(const std::vector<Game>& games);
std::string DashboardGamePage(const Json& stats);
std::string HtmlEscape(const std::string& text);

} // namespace Tracker
