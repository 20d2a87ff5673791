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

// Which data the figures cover: days (UTC day numbers since 1970, both ends included) and one
// client version (empty: all). Activity (daily players, sessions, ads) is counted on the days it
// happened; retention, the level funnel, the A/B outcomes and the breakdowns follow the players
// who started in those days, since progress records carry no date.
struct StatsFilter {
    int64_t fromDay = 0, toDay = 0;
    std::string clientVersion;
    static StatsFilter LastDays(int days, int64_t today);
    StatsFilter Previous() const; // the as many days just before
};
// "2027-01-04" -> its day number; none for anything else.
std::optional<int64_t> ParseDay(const std::string& text);
std::string DayText(int64_t day);
// The filter a page or a command asks for: `to` (default today) and `from` (default `days` before
// `to`), both YYYY-MM-DD, and a client version; throws std::invalid_argument saying what is wrong.
StatsFilter StatsFilterOf(const std::string& from, const std::string& to, int days, const std::string& clientVersion);

Json GameStats(Db& db, const Game& game, const StatsFilter& filter);
Json GameStats(Db& db, const Game& game, int days = 30);

// The levels' roll-up, kept as progress arrives. A player's records count under the player's
// first day, client version and A/B group; writers only add rows, so concurrent uploads never wait
// on each other for it.
struct LevelFacts {
    int64_t installDay = 0;
    std::string clientVersion;
    int64_t abTest = 0, abGroup = 0;
    bool operator==(const LevelFacts&) const = default;
};
std::optional<LevelFacts> LevelFactsOf(Db& db, int64_t playerId);
// Counts a game's roll-up again from its progress records (after records were written around the
// protocol, e.g. restored or loaded in bulk).
void RebuildLevelRollup(Db& db, int64_t gameId);
// The SQL that counts the roll-up from the progress records `where` selects (" WHERE ...", or
// "" for all).
std::string LevelRollupFromProgress(const std::string& where);
// Before a progress record is added to the player's step: moves the step's count from its old state
// to the new one.
void RecordLevelProgress(Db& db, int64_t gameId, int64_t playerId, const LevelFacts& facts, const std::string& step, int64_t status,
                         int64_t count, int64_t duration);
// The player's steps counted under other facts (a new client version or A/B group): none under
// `from`, all under `to` (either may be absent: the player is new, or is being forgotten).
void MoveLevelRollup(Db& db, int64_t gameId, int64_t playerId, const std::optional<LevelFacts>& from,
                     const std::optional<LevelFacts>& to);
// Adds up the game's roll-up rows into one a state (its own transaction); the figures are the
// same before and after, only faster to read.
void FoldLevelRollup(Db& db, int64_t gameId);
// The same, logging instead of throwing: a fold that fails (another process folds at the same
// time) leaves the rows as they were, which read the same, only slower.
void TryFoldLevelRollup(Db& db, int64_t gameId);

// The difference of a group to the control group: the 95% interval, whether it excludes 0 and the
// players a group needs to tell the seen difference apart at 95% confidence and 80% power.
struct Difference {
    double diff = 0, low = 0, high = 0;
    bool significant = false;
    std::optional<int64_t> needed; // none when no difference was seen
};
// Of two shares: `x` of `n` in the group against `xc` of `nc` in the control.
std::optional<Difference> ShareDifference(int64_t xc, int64_t nc, int64_t x, int64_t n);
// Of two means, from each side's count, sum and sum of squares.
std::optional<Difference> MeanDifference(int64_t nc, double sumc, double sqc, int64_t n, double sum, double sq);
// The median of (value, how many) pairs in any order; 0 without any.
double MedianOf(std::vector<std::pair<double, int64_t>> counts);

// The tables of the stats, each an array of flat rows under its name, and their columns in the
// order the pages show them; the export writes them as CSV or JSON.
enum class CellKind { Text, Count, Share, Number, Money, Flag };
struct StatsColumn {
    const char* key;
    const char* label;
    CellKind kind;
};
struct StatsTable {
    const char* name;
    const char* title;
    std::vector<StatsColumn> columns;
};
const std::vector<StatsTable>& StatsTables();
const StatsTable* FindStatsTable(const std::string& name);
// CSV (RFC 4180) with a header line; a cell that a spreadsheet would read as a formula (starting
// with = + - @, tab or carriage return) gets a leading '.
std::string TableCsv(const Json& stats, const StatsTable& table);
std::string CsvCell(const std::string& text);
// A cell as the pages and the text show it: shares as percentages, money with two decimals,
// nothing for a figure that has no value yet.
std::string CellText(const Json& value, CellKind kind);

// The median of (setting, votes) pairs in rising setting order; none without votes.
std::optional<int64_t> MedianSetting(const std::vector<std::pair<int64_t, int64_t>>& votes);
// The quality setting served to devices of `model`: the median of its votes. The stats show the
// same figure, so what /initialize serves and what the pages say agree.
std::optional<int64_t> ServedQuality(Db& db, int64_t gameId, const std::string& model);
std::string StatsText(const Json& stats);

// The dashboard's pages (HTML with inline SVG charts; every text from the data is escaped).
std::string DashboardIndexPage(const std::vector<Game>& games);
// A game's page for the stats' filter: key figures, then each table with its chart beside it and
// links that download it as CSV and JSON (`ExportPath`).
std::string DashboardGamePage(const Json& stats);
// "/dashboard/game/ID/export/TABLE.csv?from=...&to=...&version=..." for the stats' filter.
std::string ExportPath(const Json& stats, const std::string& table, const std::string& extension);
std::string UrlQueryEscape(const std::string& text);
std::string HtmlEscape(const std::string& text);

} // namespace Tracker
