/*
 * Turns a game's stored players, sessions, impressions and level progress into one JSON object of
 * figures, and renders that object as plain text, table cells or CSV. GameStats runs the queries
 * one after another, and the key names it writes are the contract with the table descriptions and
 * with StatsText. Level figures come from a roll-up table to which writers append plus and minus
 * rows, so a sum over its rows is right whether or not they have been folded together. Days are
 * whole UTC days counted from 1970-01-01, while stored timestamps are milliseconds, so both units
 * occur in the query parameters. Figures that depend on the filter stand beside all-time ones in
 * the same object.
 */
#include "tracker/Stats.h"

#include "tracker/ErrorLog.h"
#include "tracker/Text.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <sstream>

namespace Tracker {

// Works in UTC, so a day number gives the same text whatever the server's time zone: 0 is
// 1970-01-01 and 19723 is 2024-01-01. ParseDay relies on this being its exact inverse.
std::string DayText(int64_t day) {
    const std::time_t t = static_cast<std::time_t>(day * 86400);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

// Accepts exactly YYYY-MM-DD from 1970 on and gives nullopt for anything else, without throwing.
// The positions are checked for digits first, because std::stoi would throw on other text or skip
// leading blanks.
std::optional<int64_t> ParseDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(text.substr(8, 2));
    if (tm.tm_year < 70 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return std::nullopt;
    // timegm normalises days that do not exist instead of failing: 2027-02-30 becomes 2027-03-02.
    // Formatting the result again and comparing it with the input is what rejects such dates.
    const int64_t day = static_cast<int64_t>(timegm(&tm)) / 86400;
    if (DayText(day) != text) return std::nullopt; // 2027-02-30 and the like
    return day;
}

// Both ends are inclusive, hence the + 1: 7 days with today 100 gives 94 to 100. Zero or a
// negative count is taken as one day, today.
StatsFilter StatsFilter::LastDays(int days, int64_t today) { return {today - std::max(days, 1) + 1, today, {}}; }

// The period of the same length that ends the day before this one starts: 94 to 100 has length 7,
// so the result is 87 to 93. The client version is kept, so the two periods compare the same kind
// of players.
StatsFilter StatsFilter::Previous() const {
    const int64_t length = toDay - fromDay + 1;
    return {fromDay - length, fromDay - 1, clientVersion};
}

// Builds a filter from user input and throws std::invalid_argument with a readable message when it
// is not usable. An empty `to` means today in UTC. `days` counts back from the last day and
// matters only when `from` is empty, so an explicit first day wins over it.
StatsFilter StatsFilterOf(const std::string& from, const std::string& to, int days, const std::string& clientVersion) {
    StatsFilter f;
    const std::optional<int64_t> last = to.empty() ? std::optional<int64_t>(NowMs() / 86400000) : ParseDay(to);
    if (!last) throw std::invalid_argument("the last day must be a date, YYYY-MM-DD (not \"" + Printable(to, 32) + "\")");
    const std::optional<int64_t> first = from.empty() ? std::optional<int64_t>(*last - std::clamp(days, 1, 3650) + 1) : ParseDay(from);
    if (!first) throw std::invalid_argument("the first day must be a date, YYYY-MM-DD (not \"" + Printable(from, 32) + "\")");
    if (*first > *last) throw std::invalid_argument("the first day " + DayText(*first) + " is after the last " + DayText(*last));
    // Both ends count, so a difference of 3659 is the longest accepted range, 3660 days. The clamp
    // of `days` to 3650 stays below this limit.
    if (*last - *first >= 3660) throw std::invalid_argument("at most 3660 days at once");
    if (clientVersion.size() > 32) throw std::invalid_argument("a client version has at most 32 bytes");
    f.fromDay = *first;
    f.toDay = *last;
    f.clientVersion = clientVersion;
    return f;
}

namespace {

// "L012" -> 12; anything else -> -1.
int LevelOf(const std::string& step) {
    // A size of at most 10 leaves nine digits after the L, at most 999999999, which fits an int; a
    // longer number would make std::stoi throw.
    if (step.size() < 2 || step[0] != 'L' || step.size() > 10) return -1;
    if (step.find_first_not_of("0123456789", 1) != std::string::npos) return -1;
    return std::stoi(step.substr(1));
}

// A bucket holds only its upper bound, exclusive. Its lower bound is the `below` of the entry
// before it, or 0 for the first, so the entries have to stay in ascending order.
struct Bucket {
    const char* label;
    int64_t below; // seconds
};
// GameStats makes one SQL column from each entry and reads the columns back in this order.
// INT64_MAX marks the last bucket as open ended, and no upper condition is written for it.
const Bucket kSessionBuckets[] = {{"under 30 s", 30},  {"30 s - 1 min", 60},    {"1 - 3 min", 180},
                                  {"3 - 10 min", 600}, {"10 - 30 min", 1800}, {"30 min and more", INT64_MAX}};

// Milliseconds in a day. The SQL texts write the same number out as 86400000, where an integer
// division of a timestamp by it gives the UTC day number.
constexpr int64_t kDayMs = 86400000;
// Two-sided 95% and one-sided 80% (power) points of the normal distribution.
constexpr double kZ95 = 1.959964, kZ80 = 0.841621;

// The players a filter covers: `p` is the players table; $1 the game, $2 and $3 the first and the
// after-last millisecond of the days, $4 the client version ('' for all).
const std::string kVersionIs = "(CAST($4 AS TEXT) = '' OR p.client_version = CAST($4 AS TEXT))";
// The placeholders match the order of InstallParams, so the two have to change together. The end
// is exclusive. kVersionIs must stay defined above this line, because globals in one file are
// initialised in the order of their definitions.
const std::string kPlayersIn = "p.game_id = CAST($1 AS BIGINT) AND p.created_at >= CAST($2 AS BIGINT) AND "
                               "p.created_at < CAST($3 AS BIGINT) AND " + kVersionIs;

// Days become milliseconds here, with the end moved to the start of the day after the last one.
// For days 94 to 100 the bounds are 8121600000 and 8726400000, the latter excluded. Further
// parameters may be appended from $5 on, as PlayerMixes does with today.
std::vector<Value> InstallParams(int64_t gameId, const StatsFilter& f) {
    return {gameId, f.fromDay * kDayMs, (f.toDay + 1) * kDayMs, f.clientVersion};
}

// An empty whole gives null rather than 0, so "nobody to measure" stays different from "none of
// them": 0 of 4 is 0.0, 0 of 0 is null. Renderers show null as an empty cell.
Json Share(int64_t part, int64_t whole) {
    return whole > 0 ? Json(static_cast<double>(part) / static_cast<double>(whole)) : Json(nullptr);
}

Json Ratio(double part, double whole) { return whole > 0 ? Json(part / whole) : Json(nullptr); }

// Activity of one client version's players: the join to the players and the condition ($4),
// neither when every version counts (the activity tables are then read alone).
struct Narrowing {
    // SQL fragments to be put after the FROM table and at the end of the WHERE conditions. Both
    // start with a blank and may be empty, so callers concatenate them without checking.
    std::string join, where;
};
// The condition is written with a literal $4, so `params` must hold exactly three values when this
// is called. Without a version nothing is added, and the next parameter a caller appends becomes
// $4 itself.
Narrowing ByVersion(const StatsFilter& f, const std::string& playerColumn, std::vector<Value>& params) {
    if (f.clientVersion.empty()) return {};
    params.push_back(f.clientVersion);
    return {" JOIN players p ON p.id = " + playerColumn, " AND p.client_version = CAST($4 AS TEXT)"};
}

// The first and the last id of the game's sessions in the filter's days, none when it has none.
// The impressions of those sessions are read by their session ids in that range (one range of an
// index, where probing for each session's impressions costs a search a session).
std::optional<std::pair<int64_t, int64_t>> SessionIds(Db& db, int64_t gameId, const StatsFilter& f) {
    // The range is not narrowed by client version, which only makes it wider than needed; the
    // callers' own conditions on sessions still decide which impressions count.
    const Rows r = db.Run("SELECT MIN(id), MAX(id) FROM sessions WHERE game_id = CAST($1 AS BIGINT) AND received_at >= CAST($2 AS BIGINT) AND "
                          "received_at < CAST($3 AS BIGINT)",
                          {gameId, f.fromDay * kDayMs, (f.toDay + 1) * kDayMs});
    // MIN and MAX over no rows still return one row, holding NULLs, so an empty result shows as a
    // NULL in the first column and not as a missing row.
    if (r.empty() || std::holds_alternative<std::monostate>(r[0].cols.at(0))) return std::nullopt;
    return std::make_pair(r[0].Int(0), r[0].Int(1));
}

// The condition on impressions `i` of sessions with ids in `ids`, its bounds added to `params`.
std::string ImpressionsOf(const std::pair<int64_t, int64_t>& ids, std::vector<Value>& params) {
    // The placeholder numbers are taken from the positions after the push: $4 and $5 when three
    // values were there, $5 and $6 when ByVersion added a version. The id range can include
    // sessions of other games, so the query must keep its join to sessions and the game condition.
    params.push_back(ids.first);
    params.push_back(ids.second);
    const std::string lo = std::to_string(params.size() - 1), hi = std::to_string(params.size());
    return " AND i.session_id >= CAST($" + lo + " AS BIGINT) AND i.session_id <= CAST($" + hi + " AS BIGINT)";
}

// Daily active players: players who started the game on the day.
Json DailyPlayers(Db& db, int64_t gameId, const StatsFilter& f) {
    // player_days stores day numbers, so the bounds go in as days, not milliseconds, and the last
    // day is inclusive. Counting rows counts players as long as the table has one row for a player
    // and day. A day without any row is left out of the list rather than shown as 0.
    Json rows = Json::array();
    std::vector<Value> params = {gameId, f.fromDay, f.toDay};
    const Narrowing n = ByVersion(f, "pd.player_id", params);
    for (const Row& r : db.Run("SELECT pd.day, COUNT(*) FROM player_days pd" + n.join +
                                   " WHERE pd.game_id = CAST($1 AS BIGINT) AND pd.day >= CAST($2 AS BIGINT) AND pd.day <= CAST($3 AS BIGINT)" +
                                   n.where + " GROUP BY pd.day ORDER BY pd.day",
                               params))
        rows.push_back({{"day", DayText(r.Int(0))}, {"players", r.Int(1)}});
    return rows;
}

// New players by day of their first start, and who of each day's players came back on day 1, 7
// and 30 after it. A day whose return day has not come yet has no rate (null), not 0.
Json Retention(Db& db, int64_t gameId, const StatsFilter& f, int64_t today) {
    // Two passes fill one map keyed by first day. The first creates the cohorts with their sizes
    // and marks which return days have come; the second puts in the players who did return. The
    // map's order also gives the rows their order by day.
    std::map<int64_t, Json> cohorts;
    const std::vector<Value> params = InstallParams(gameId, f);
    for (const Row& r : db.Run("SELECT p.created_at / 86400000, COUNT(*) FROM players p WHERE " + kPlayersIn + " GROUP BY 1", params)) {
        Json& c = cohorts[r.Int(0)];
        c = {{"cohort", DayText(r.Int(0))}, {"new_players", r.Int(1)}};
        for (const int n : {1, 7, 30}) {
            const std::string k = "d" + std::to_string(n);
            // The return day counts as come once it is today or earlier. With today at 100, a
            // cohort of day 95 starts with 0 for day 1 (96) and null for day 7 (102). Starting
            // from 0 matters because the second query returns no row when nobody came back.
            c[k + "_returned"] = r.Int(0) + n <= today ? Json(0) : Json(nullptr);
            c[k] = r.Int(0) + n <= today ? Json(0.0) : Json(nullptr);
        }
    }
    for (const Row& r : db.Run("SELECT p.created_at / 86400000, pd.day - p.created_at / 86400000, COUNT(*) FROM players p "
                               "JOIN player_days pd ON pd.player_id = p.id WHERE " + kPlayersIn +
                                   " AND pd.day - p.created_at / 86400000 IN (1, 7, 30) GROUP BY 1, 2",
                               params)) {
        Json& c = cohorts[r.Int(0)];
        const std::string k = "d" + std::to_string(r.Int(1));
        // A rate marked as not due stays null and takes no count, so the marks made in the first
        // pass decide what is shown.
        if (c.is_null() || c[k].is_null()) continue;
        c[k + "_returned"] = r.Int(2);
        c[k] = Share(r.Int(2), c["new_players"].get<int64_t>());
    }
    Json rows = Json::array();
    for (auto& [day, c] : cohorts) rows.push_back(std::move(c));
    return rows;
}

// Sessions reported on each day, by how many players, and the ads they carried.
Json SessionsPerDay(Db& db, int64_t gameId, const StatsFilter& f) {
    // Sessions and impressions are summed by two queries. In a single join a session would appear
    // once for each of its impressions, and its duration and ad counts would be added up that many
    // times.
    std::vector<Value> params = {gameId, f.fromDay * kDayMs, (f.toDay + 1) * kDayMs};
    const Narrowing n = ByVersion(f, "s.player_id", params);
    const std::string where = n.join + " WHERE s.game_id = CAST($1 AS BIGINT) AND s.received_at >= CAST($2 AS BIGINT) AND "
                              "s.received_at < CAST($3 AS BIGINT)" + n.where;
    std::map<int64_t, Json> days;
    for (const Row& r : db.Run("SELECT s.received_at / 86400000, COUNT(*), COUNT(DISTINCT s.player_id), CAST(SUM(s.duration) AS BIGINT), "
                               "CAST(COALESCE(SUM(s.rewarded), 0) AS BIGINT), CAST(COALESCE(SUM(s.interstitial), 0) AS BIGINT), "
                               "CAST(COALESCE(SUM(s.banner), 0) AS BIGINT) FROM sessions s" + where + " GROUP BY 1",
                               params))
        days[r.Int(0)] = {{"day", DayText(r.Int(0))}, {"sessions", r.Int(1)}, {"players", r.Int(2)},
                          {"sessions_per_player", Share(r.Int(1), r.Int(2))}, {"seconds", r.Int(3)},
                          {"average_seconds", Share(r.Int(3), r.Int(1))}, {"rewarded", r.Int(4)}, {"interstitial", r.Int(5)},
                          {"banner", r.Int(6)}, {"impressions", 0}, {"revenue", 0.0}};
    // Without sessions in the period the impression query is not run at all. Days that have
    // sessions but no impressions keep the 0 and 0.0 they were given above.
    const auto ids = SessionIds(db, gameId, f);
    std::vector<Value> impressionParams = params;
    const std::string inRange = ids ? ImpressionsOf(*ids, impressionParams) : std::string();
    for (const Row& r : ids ? db.Run("SELECT s.received_at / 86400000, CAST(SUM(i.watch_count) AS BIGINT), SUM(i.revenue) FROM impressions i "
                                     "JOIN sessions s ON s.id = i.session_id" + where + inRange + " GROUP BY 1",
                                     impressionParams)
                            : Rows()) {
        Json& d = days[r.Int(0)];
        if (d.is_null()) continue;
        d["impressions"] = r.Int(1);
        d["revenue"] = r.Real(2);
    }
    Json rows = Json::array();
    for (auto& [day, d] : days) {
        // Divides by the players who had a session reported that day, not by the daily active
        // players: a revenue of 1.5 from 3 such players gives 0.5.
        d["revenue_per_player"] = Ratio(d["revenue"].get<double>(), d["players"].get<double>());
        rows.push_back(std::move(d));
    }
    return rows;
}

// Groups the period's impressions by network and format, with NULL and empty names counted
// together. ByVersion has to run before ImpressionsOf: it needs its value at $4, while
// ImpressionsOf numbers its placeholders by whatever is already in the list. A period without
// sessions gives an empty array.
Json AdsByNetwork(Db& db, int64_t gameId, const StatsFilter& f) {
    Json rows = Json::array();
    const auto ids = SessionIds(db, gameId, f);
    if (!ids) return rows;
    std::vector<Value> params = {gameId, f.fromDay * kDayMs, (f.toDay + 1) * kDayMs};
    const Narrowing n = ByVersion(f, "s.player_id", params);
    const std::string inRange = ImpressionsOf(*ids, params);
    for (const Row& r : db.Run("SELECT COALESCE(i.network, ''), COALESCE(i.format, ''), CAST(SUM(i.watch_count) AS BIGINT), SUM(i.revenue), "
                               "COUNT(DISTINCT i.player_id) FROM impressions i JOIN sessions s ON s.id = i.session_id" + n.join +
                                   " WHERE s.game_id = CAST($1 AS BIGINT) AND s.received_at >= CAST($2 AS BIGINT) AND "
                                   "s.received_at < CAST($3 AS BIGINT)" + n.where + inRange + " GROUP BY 1, 2 ORDER BY 1, 2",
                               params))
        rows.push_back({{"network", r.Text(0)}, {"format", r.Text(1)}, {"impressions", r.Int(2)}, {"revenue", r.Real(3)},
                        {"players", r.Int(4)}, {"revenue_per_player", Ratio(r.Real(3), static_cast<double>(r.Int(4)))}});
    return rows;
}

// Each (player, step) of the game's progress as its state (won, lost, losses, wins, seconds),
// counted by that state, by the player's A/B test and group and by whether the filter covers the
// player: one pass over the progress serves the level funnel, the A/B groups' funnels and the
// all-time wins and losses alike. Seconds are counted exactly below 2 minutes, then to 10 s, to a
// minute above 20 minutes and to 10 minutes above 2 hours (the medians' resolution).
struct StepState {
    // An entry stands for a group of players who share the same state on a step, not for one
    // player.
    std::string step;
    int64_t test = 0, group = 0;
    bool in = false, won = false, lost = false;
    // `losses` is the exact number each player of the group has, `seconds` the lower edge of their
    // time bucket, and `players` the weight the medians give them.
    int64_t losses = 0, seconds = 0, players = 0;
    // Exact totals over the group. Sums of time have to come from here, because multiplying
    // `seconds` by `players` would lose what the bucketing rounded off.
    int64_t winsSum = 0, lossesSum = 0, secondsSum = 0;
};

// The filter is a column of the result and not a WHERE condition, so players outside it are
// returned too, with `in` false; the all-time figures need them. Players are summed and not
// counted as rows, since the roll-up holds minus rows as well, and HAVING drops states whose plus
// and minus rows cancel out.
std::vector<StepState> StepStates(Db& db, int64_t gameId, const StatsFilter& f) {
    std::vector<StepState> states;
    for (const Row& r : db.Run(
             "SELECT step_name, ab_test_id, ab_test_group, CASE WHEN install_day >= CAST($2 AS BIGINT) AND install_day <= CAST($3 AS BIGINT) AND "
             "(CAST($4 AS TEXT) = '' OR client_version = CAST($4 AS TEXT)) THEN 1 ELSE 0 END, won, lost, losses, seconds, "
             "CAST(SUM(players) AS BIGINT), CAST(SUM(wins_sum) AS BIGINT), CAST(SUM(losses_sum) AS BIGINT), CAST(SUM(seconds_sum) AS BIGINT) "
             "FROM level_rollup WHERE game_id = CAST($1 AS BIGINT) GROUP BY 1, 2, 3, 4, 5, 6, 7, 8 HAVING SUM(players) <> 0",
             {gameId, f.fromDay, f.toDay, f.clientVersion}))
        states.push_back({r.Text(0), r.Int(1), r.Int(2), r.Int(3) == 1, r.Int(4) == 1, r.Int(5) == 1, r.Int(6), r.Int(7), r.Int(8),
                          r.Int(9), r.Int(10), r.Int(11)});
    return states;
}

// One (player, step)'s progress as the roll-up counts it.
struct StepTotals {
    // Exact values for one player and step. Both flags can be set, when a level was lost and later
    // won.
    bool won = false, lost = false;
    int64_t wins = 0, losses = 0, seconds = 0;
};

// Rounds down to the bucket's lower edge: 95 stays 95, 127 becomes 120, 1234 becomes 1200 and 7999
// becomes 7800. LevelRollupFromProgress states the same rule in SQL. The two must change together,
// or a minus row written here would no longer meet the plus row built there.
int64_t SecondsBucket(int64_t t) {
    if (t < 120) return t;
    if (t < 1200) return t - t % 10;
    if (t < 7200) return t - t % 60;
    return t - t % 600;
}

// Appends a row and leaves existing ones alone: `sign` is 1 to count the player in a state and -1
// to take the player out again. The cancelling works only if the minus row repeats every grouping
// column of the earlier row, so callers must pass the facts and totals that were counted before.
void AddLevelRow(Db& db, int64_t gameId, const LevelFacts& f, const std::string& step, const StepTotals& t, int64_t sign) {
    db.Run("INSERT INTO level_rollup (game_id, install_day, client_version, ab_test_id, ab_test_group, step_name, won, lost, losses, seconds, "
           "players, wins_sum, losses_sum, seconds_sum) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)",
           {gameId, f.installDay, f.clientVersion, f.abTest, f.abGroup, step, int64_t{t.won}, int64_t{t.lost}, t.losses, SecondsBucket(t.seconds),
            sign, sign * t.wins, sign * t.losses, sign * t.seconds});
}

// The player's steps as they stand, in step order.
std::map<std::string, StepTotals> PlayerSteps(Db& db, int64_t playerId, const std::string* onlyStep = nullptr) {
    // Progress can hold separate rows for the wins and the losses of a step, and they are merged
    // into one entry here. `onlyStep` limits the query to one step; a null pointer reads them all.
    std::map<std::string, StepTotals> steps;
    const Rows rows = onlyStep ? db.Run("SELECT step_name, status, step_count, step_duration FROM progress WHERE player_id = $1 AND step_name = $2",
                                        {playerId, *onlyStep})
                               : db.Run("SELECT step_name, status, step_count, step_duration FROM progress WHERE player_id = $1", {playerId});
    for (const Row& r : rows) {
        StepTotals& t = steps[r.Text(0)];
        // Status 1 is a win and anything else counts as a loss. The SQL in LevelRollupFromProgress
        // counts losses by status 0, so the two agree for the statuses 0 and 1.
        if (r.Int(1) == 1) {
            t.won = true;
            t.wins += r.Int(2);
        } else {
            t.lost = true;
            t.losses += r.Int(2);
        }
        t.seconds += r.Int(3);
    }
    return steps;
}

// The levels as a designer reads them, from the states of the players the filter covers (and of
// one A/B group when `group` names a test and a group): who reached a level (any record of it),
// who completed it, the share of those who reached it that never reached the next, the median
// attempts up to the first win (losses + 1: a won level moves the player on) and the median
// seconds a player spent on it.
Json LevelFunnel(const std::vector<StepState>& states, std::optional<std::pair<int64_t, int64_t>> group = std::nullopt) {
    // Gathers the weighted values of one level before any rate is worked out. The pairs are
    // (value, players), the form MedianOf takes.
    struct Level {
        std::string step;
        int64_t reached = 0, completed = 0;
        std::vector<std::pair<double, int64_t>> attempts, seconds;
    };
    std::map<int, Level> levels;
    for (const StepState& st : states) {
        const int n = LevelOf(st.step);
        // Drops steps that are not levels, players outside the filter and, when a group is asked
        // for, everyone outside that test and group.
        if (n < 0 || !st.in || (group && (st.test != group->first || st.group != group->second))) continue;
        // The map is keyed by the number, so levels come out in numeric order and spellings such
        // as L1 and L01 fall into one row, labelled with the one seen last.
        Level& l = levels[n];
        l.step = st.step;
        l.reached += st.players;
        // Only winners give attempts: 2 losses before the win count as 3 attempts. The time spent
        // is taken from everyone who reached the level.
        if (st.won) {
            l.completed += st.players;
            l.attempts.emplace_back(static_cast<double>(st.losses + 1), st.players);
        }
        l.seconds.emplace_back(static_cast<double>(st.seconds), st.players);
    }

    Json rows = Json::array();
    for (auto it = levels.begin(); it != levels.end(); ++it) {
        const Level& l = it->second;
        // The next level is the next one present in the data, which need not be the following
        // number. With 200 players at one level and 150 at the next the drop-off is 0.25. The last
        // level has none (null), and a level reached by more players than the one before gives 0
        // rather than a negative share.
        const auto next = std::next(it);
        rows.push_back({{"level", l.step}, {"reached", l.reached}, {"completed", l.completed},
                        {"completion_rate", Share(l.completed, l.reached)},
                        {"drop_off", next == levels.end() ? Json(nullptr) : Share(std::max<int64_t>(0, l.reached - next->second.reached), l.reached)},
                        {"median_attempts", l.attempts.empty() ? Json(nullptr) : Json(MedianOf(l.attempts))},
                        {"median_seconds", l.seconds.empty() ? Json(nullptr) : Json(MedianOf(l.seconds))},
                        {"hardest", false}});
    }
    // The hardest: the three lowest completion rates below 100%.
    std::vector<size_t> order;
    // Sorts row numbers and leaves the rows in level order. Levels everybody completed are not
    // candidates, so fewer than three rows may be marked, and the stable sort lets the earlier
    // level win a tie.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]["completion_rate"].is_number() && rows[i]["completion_rate"].get<double>() < 1.0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return rows[a]["completion_rate"].get<double>() < rows[b]["completion_rate"].get<double>();
    });
    for (size_t i = 0; i < order.size() && i < 3; ++i) rows[order[i]]["hardest"] = true;
    return rows;
}

// Writes the same set of keys whether or not there is a result, with nulls when a group was too
// small to compare. The suffixes have to match the column keys of "ab_outcomes" in StatsTables.
void PutDifference(Json& row, const std::string& prefix, const std::optional<Difference>& d) {
    row[prefix + "_diff"] = d ? Json(d->diff) : Json(nullptr);
    row[prefix + "_low"] = d ? Json(d->low) : Json(nullptr);
    row[prefix + "_high"] = d ? Json(d->high) : Json(nullptr);
    row[prefix + "_needed"] = d && d->needed ? Json(*d->needed) : Json(nullptr);
    // The order of the tests matters: `needed` can be set for a significant difference too, so
    // significance is asked first. What reaches the last branch is a difference of exactly 0, for
    // which no group size can be computed.
    std::string verdict;
    if (!d) verdict = "too few players to compare";
    else if (d->significant) verdict = std::string("significant: ") + (d->diff > 0 ? "higher" : "lower") + " than the control";
    else if (d->needed) verdict = "not yet significant (about " + std::to_string(*d->needed) + " players a group needed)";
    else verdict = "not yet significant (no difference seen)";
    row[prefix + "_verdict"] = verdict;
}

// The players who started in the filter's days, counted by their A/B test and group and by what
// the protocol carries about them (platform, OS, client version, device model), with their
// returns on day 1 and 7 (and whether those days have come) and their sessions: one pass serves
// the A/B outcomes and the breakdowns.
struct PlayerMix {
    int64_t test = 0, group = 0;
    // Platform, OS, client version and device model, in this order; PlayerMixes fills them by
    // position and Breakdowns names its tables by the same position.
    std::string facts[4];
    // `d1n` and `d7n` count the players whose day 1 or day 7 has come, `d1` and `d7` those of them
    // who returned. Rates divide by the former, so recent players do not pull retention down.
    int64_t players = 0, d1n = 0, d1 = 0, d7n = 0, d7 = 0;
    // `squares` is the sum of the squared session counts of the players. Together with `sessions`
    // and `players` it is all MeanDifference needs to find the variance, and it can be added up
    // across groups.
    double sessions = 0, squares = 0;
};

// The inner query makes one row a player with 0/1 flags for "the day has come" and "was there",
// and the outer one sums their products. The joins to player_days rely on one row for a player and
// day, or a player would count twice. Session counts cover the player's whole history, not only
// the filter's days.
std::vector<PlayerMix> PlayerMixes(Db& db, int64_t gameId, const StatsFilter& f, int64_t today) {
    std::vector<Value> params = InstallParams(gameId, f);
    params.push_back(today);
    std::vector<PlayerMix> mixes;
    for (const Row& r : db.Run(
             "SELECT x.t, x.g, x.a, x.b, x.c, x.d, COUNT(*), CAST(SUM(x.e1) AS BIGINT), CAST(SUM(x.e1 * x.r1) AS BIGINT), "
             "CAST(SUM(x.e7) AS BIGINT), CAST(SUM(x.e7 * x.r7) AS BIGINT), "
             "CAST(SUM(x.n) AS BIGINT), CAST(SUM(x.n * x.n) AS BIGINT) FROM (SELECT COALESCE(p.ab_test_id, 0) AS t, COALESCE(p.ab_test_group, 0) AS g, "
             "COALESCE(CAST(p.platform AS TEXT), '') AS a, COALESCE(p.device_os, '') AS b, COALESCE(p.client_version, '') AS c, "
             "COALESCE(p.device_model, '') AS d, "
             "CASE WHEN p.created_at / 86400000 + 1 <= CAST($5 AS BIGINT) THEN 1 ELSE 0 END AS e1, "
             "CASE WHEN p.created_at / 86400000 + 7 <= CAST($5 AS BIGINT) THEN 1 ELSE 0 END AS e7, "
             "CASE WHEN d1.player_id IS NULL THEN 0 ELSE 1 END AS r1, CASE WHEN d7.player_id IS NULL THEN 0 ELSE 1 END AS r7, "
             "COALESCE(c.n, 0) AS n FROM players p "
             "LEFT JOIN player_days d1 ON d1.player_id = p.id AND d1.day = p.created_at / 86400000 + 1 "
             "LEFT JOIN player_days d7 ON d7.player_id = p.id AND d7.day = p.created_at / 86400000 + 7 "
             "LEFT JOIN (SELECT player_id, COUNT(*) AS n FROM sessions WHERE game_id = CAST($1 AS BIGINT) GROUP BY player_id) c "
             "ON c.player_id = p.id WHERE " +
                 kPlayersIn + ") x GROUP BY 1, 2, 3, 4, 5, 6",
             params)) {
        PlayerMix m;
        m.test = r.Int(0);
        m.group = r.Int(1);
        for (size_t i = 0; i < 4; ++i) m.facts[i] = r.Text(2 + i);
        m.players = r.Int(6);
        m.d1n = r.Int(7);
        m.d1 = r.Int(8);
        m.d7n = r.Int(9);
        m.d7 = r.Int(10);
        m.sessions = r.Real(11);
        m.squares = r.Real(12);
        mixes.push_back(std::move(m));
    }
    return mixes;
}

// Per A/B test and group: players, D1 and D7 retention, sessions per player, each against the
// control group (the first group), and each group's level funnel.
void AbOutcomes(Db& db, const Game& game, const std::vector<PlayerMix>& mixes, const std::vector<StepState>& states, Json& outcomes,
                Json& funnels) {
    // Adds up the mixes of a group, which are split further by device facts, then compares the
    // group with the first one listed for its test. Sums of players, returns and squares can
    // simply be added, so no further query on players is needed.
    outcomes = Json::array();
    funnels = Json::array();
    for (const AbTest& t : ListAbTests(db, game.id)) {
        // The control is the first group of the test, and calling front() on an empty list would
        // be undefined.
        if (t.groups.empty()) continue;
        struct Group {
            int64_t players = 0, d1n = 0, d1 = 0, d7n = 0, d7 = 0;
            double sessions = 0, squares = 0;
        };
        std::map<int64_t, Group> groups;
        for (const PlayerMix& m : mixes) {
            if (m.test != t.id) continue;
            Group& g = groups[m.group];
            g.players += m.players;
            g.d1n += m.d1n;
            g.d1 += m.d1;
            g.d7n += m.d7n;
            g.d7 += m.d7;
            g.sessions += m.sessions;
            g.squares += m.squares;
        }
        // operator[] creates a zeroed group when no player of the period belongs to it. Such a
        // group still gets a row, with null rates and, through the size check in the comparison,
        // no difference.
        const Group control = groups[t.groups.front().group];
        for (const AbGroup& ag : t.groups) {
            const Group g = groups[ag.group];
            const bool isControl = ag.group == t.groups.front().group;
            Json row = {{"test", t.name}, {"group", ag.group}, {"control", isControl}, {"players", g.players},
                        {"d1", Share(g.d1, g.d1n)}, {"d7", Share(g.d7, g.d7n)},
                        {"sessions_per_player", Ratio(g.sessions, static_cast<double>(g.players))}};
            // The control's row has no comparison keys at all. The table renderers ask for them
            // with a null default and print empty cells.
            if (!isControl) {
                PutDifference(row, "d1", ShareDifference(control.d1, control.d1n, g.d1, g.d1n));
                PutDifference(row, "d7", ShareDifference(control.d7, control.d7n, g.d7, g.d7n));
                PutDifference(row, "sessions",
                              MeanDifference(control.players, control.sessions, control.squares, g.players, g.sessions, g.squares));
            }
            outcomes.push_back(std::move(row));
            for (Json& level : LevelFunnel(states, std::make_pair(t.id, int64_t{ag.group})))
                funnels.push_back({{"test", t.name}, {"group", ag.group}, {"level", level["level"]}, {"reached", level["reached"]},
                                   {"completed", level["completed"]}, {"completion_rate", level["completion_rate"]}});
        }
    }
}

// Players who started in the filter's days by each thing the protocol carries about them
// (platform, OS, client version, device model), with their sessions: one pass, the 50 largest
// values of each.
void Breakdowns(const std::vector<PlayerMix>& mixes, Json& s) {
    const char* names[] = {"breakdown_platform", "breakdown_os", "breakdown_client_version", "breakdown_device_model"};
    std::map<std::string, std::pair<int64_t, int64_t>> by[4]; // value -> players, sessions
    for (const PlayerMix& m : mixes)
        for (size_t i = 0; i < 4; ++i) {
            // Adds the same value up across tests, groups and the other three facts, so each of
            // the four tables covers the same players.
            auto& v = by[i][m.facts[i]];
            v.first += m.players;
            v.second += static_cast<int64_t>(m.sessions);
        }
    for (size_t i = 0; i < 4; ++i) {
        std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> list(by[i].begin(), by[i].end());
        // The list starts in the map's alphabetical order and the sort is stable, so values with
        // equally many players stay alphabetical and the cut at 50 gives the same result each
        // time.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
        if (list.size() > 50) list.resize(50);
        Json rows = Json::array();
        for (const auto& [value, n] : list)
            rows.push_back({{"value", value}, {"players", n.first}, {"sessions", n.second}, {"sessions_per_player", Share(n.second, n.first)}});
        s[names[i]] = rows;
    }
}

// The key figures of a period, from the same tables the pages show.
Json KeyFigures(const Json& daily, const Json& retention, const Json& sessions, const StatsFilter& f) {
    // Takes the figures from tables already built instead of querying again. GameStats calls this
    // once for the chosen period and once for the one before.
    int64_t active = 0, fresh = 0, d1n = 0, d1 = 0, count = 0;
    double revenue = 0;
    for (const Json& d : daily) active += d["players"].get<int64_t>();
    for (const Json& c : retention) {
        fresh += c["new_players"].get<int64_t>();
        // A cohort whose day 1 has not come is left out of both sides of the rate, though its
        // players still count as new. The rate is weighted by cohort size: 10 of 20 and 10 of 80
        // give 20 of 100, or 0.2.
        if (c["d1"].is_null()) continue;
        d1n += c["new_players"].get<int64_t>();
        d1 += c["d1_returned"].get<int64_t>();
    }
    int64_t sessionPlayers = 0;
    for (const Json& d : sessions) {
        count += d["sessions"].get<int64_t>();
        // Adds up daily player counts, so someone with sessions on three days counts three times
        // and the figure is sessions per player and day.
        sessionPlayers += d["players"].get<int64_t>();
        revenue += d["revenue"].get<double>();
    }
    // The average runs over all days of the filter, including those with no row in the list: 70
    // player-days in a 7-day period make 10 a day.
    return {{"daily_players", static_cast<double>(active) / static_cast<double>(f.toDay - f.fromDay + 1)},
            {"new_players", fresh},
            {"d1_retention", Share(d1, d1n)},
            {"sessions_per_player", Share(count, sessionPlayers)},
            {"revenue", revenue}};
}


} // namespace

// A weighted lower median over (setting, votes) pairs, which must arrive in ascending order of
// setting. For {1: 2, 2: 1, 3: 3} the total is 6; the running count is 2, then 3, and 3 * 2
// reaches 6, so the answer is 2. It is a setting somebody voted for, not an average of two. No
// votes give nullopt.
std::optional<int64_t> MedianSetting(const std::vector<std::pair<int64_t, int64_t>>& votes) {
    int64_t total = 0, seen = 0;
    for (const auto& v : votes) total += v.second;
    for (const auto& v : votes) {
        seen += v.second;
        if (total > 0 && seen * 2 >= total) return v.first;
    }
    return std::nullopt;
}

// The ORDER BY is required, since MedianSetting walks the votes in the order given. A model
// without votes gives nullopt, and the caller decides what to serve then.
std::optional<int64_t> ServedQuality(Db& db, int64_t gameId, const std::string& model) {
    std::vector<std::pair<int64_t, int64_t>> votes;
    for (const Row& v : db.Run("SELECT quality_setting, reports FROM quality_votes WHERE game_id = $1 AND "
                               "device_model = $2 ORDER BY quality_setting",
                               {gameId, model}))
        votes.emplace_back(v.Int(0), v.Int(1));
    return MedianSetting(votes);
}

// The median of values that occur a given number of times, without spelling them out. The list is
// taken by value because it gets sorted. For 1 twice and 5 twice the total is 4, the middle
// positions are 1 and 2, and the result is (1 + 5) / 2 = 3. Negative counts are taken as 0, and an
// empty list gives 0, so callers that want null must check first.
double MedianOf(std::vector<std::pair<double, int64_t>> counts) {
    std::sort(counts.begin(), counts.end());
    int64_t total = 0;
    for (const auto& c : counts) total += std::max<int64_t>(c.second, 0);
    if (total == 0) return 0;
    // The values at the middle position(s), 0-based: (total-1)/2 and total/2.
    const int64_t lowAt = (total - 1) / 2, highAt = total / 2;
    double low = 0, high = 0;
    int64_t seen = 0;
    for (const auto& c : counts) {
        // The value covers the positions from `seen` up to, but not including, seen + n. The upper
        // middle is never before the lower one, so the loop can stop as soon as it is found.
        const int64_t n = std::max<int64_t>(c.second, 0);
        if (seen <= lowAt && lowAt < seen + n) low = c.first;
        if (seen <= highAt && highAt < seen + n) {
            high = c.first;
            break;
        }
        seen += n;
    }
    return (low + high) / 2;
}

namespace {

// Shared last step of both comparisons: a 95% interval around the difference, significant when it
// does not contain 0. `varianceSum` is the sum of the two groups' variances for one player, `se`
// the standard error of the difference. When `se` is 0 neither group varies, and then any
// difference counts as significant.
std::optional<Difference> Compared(double diff, double varianceSum, double se) {
    Difference d;
    d.diff = diff;
    d.low = diff - kZ95 * se;
    d.high = diff + kZ95 * se;
    d.significant = se > 0 ? (d.low > 0 || d.high < 0) : diff != 0;
    // Players a group needs for an 80% chance of seeing a difference of this size. For 40% against
    // 50% the variances are 0.24 + 0.25 and the squared difference is 0.01, so about 7.849 * 49 =
    // 384.6, rounded up to 385. The tiny subtraction keeps rounding noise from lifting a whole
    // number to the next one.
    if (diff != 0 && varianceSum > 0)
        d.needed = static_cast<int64_t>(std::ceil((kZ95 + kZ80) * (kZ95 + kZ80) * varianceSum / (diff * diff) - 1e-9));
    return d;
}

} // namespace

// `xc` of `nc` is the control, `x` of `n` the other group, and a positive difference means the
// other group is higher. 40 of 100 against 50 of 100 gives a standard error of 0.07 and an
// interval of about -0.037 to 0.237, which contains 0 and so is not significant. Groups under 2
// players give nullopt.
std::optional<Difference> ShareDifference(int64_t xc, int64_t nc, int64_t x, int64_t n) {
    if (nc < 2 || n < 2) return std::nullopt;
    const double pc = static_cast<double>(xc) / static_cast<double>(nc), p = static_cast<double>(x) / static_cast<double>(n);
    const double vc = pc * (1 - pc), v = p * (1 - p);
    return Compared(p - pc, vc + v, std::sqrt(vc / static_cast<double>(nc) + v / static_cast<double>(n)));
}

std::optional<Difference> MeanDifference(int64_t nc, double sumc, double sqc, int64_t n, double sum, double sq) {
    if (nc < 2 || n < 2) return std::nullopt;
    const double mc = sumc / static_cast<double>(nc), m = sum / static_cast<double>(n);
    // The sample variance from the sum and the sum of squares: values 1, 2 and 3 give sum 6,
    // squares 14 and mean 2, so (14 - 12) / 2 = 1. Rounding can push the numerator just below 0,
    // which would end in the square root of a negative number, hence the max. The check for 2
    // players above keeps the divisor from being 0.
    const double vc = std::max(0.0, (sqc - sumc * mc) / static_cast<double>(nc - 1));
    const double v = std::max(0.0, (sq - sum * m) / static_cast<double>(n - 1));
    return Compared(m - mc, vc + v, std::sqrt(vc / static_cast<double>(nc) + v / static_cast<double>(n)));
}

// Builds the statement that counts the roll-up afresh from the progress table. `where` goes into
// the inner SELECT as it stands, so it has to be SQL with a leading blank, or empty for all games,
// and its placeholders are the caller's to bind. The inner query makes one row a player and step,
// the outer one counts equal states. The rows are written as already folded.
std::string LevelRollupFromProgress(const std::string& where) {
    return std::string(
        "INSERT INTO level_rollup (game_id, install_day, client_version, ab_test_id, ab_test_group, step_name, won, lost, losses, seconds, "
        "                          players, wins_sum, losses_sum, seconds_sum, folded) "
        "SELECT p.game_id, p.created_at / 86400000, COALESCE(p.client_version, ''), COALESCE(p.ab_test_id, 0), COALESCE(p.ab_test_group, 0), "
        "       x.step_name, x.won, x.lost, x.losses, "
        "       CASE WHEN x.seconds < 120 THEN x.seconds WHEN x.seconds < 1200 THEN x.seconds - x.seconds % 10 "
        "            WHEN x.seconds < 7200 THEN x.seconds - x.seconds % 60 ELSE x.seconds - x.seconds % 600 END, "
        "       COUNT(*), SUM(x.wins), SUM(x.losses), SUM(x.seconds), 1 "
        "FROM (SELECT player_id, step_name, MAX(CASE WHEN status = 1 THEN 1 ELSE 0 END) AS won, MAX(CASE WHEN status = 0 THEN 1 ELSE 0 END) AS lost, "
        "             SUM(CASE WHEN status = 0 THEN step_count ELSE 0 END) AS losses, SUM(CASE WHEN status = 1 THEN step_count ELSE 0 END) AS wins, "
        "             SUM(step_duration) AS seconds "
        "      FROM progress" + where + " GROUP BY player_id, step_name) x "
        "JOIN players p ON p.id = x.player_id "
        "GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10");
}

// Replaces the game's rows inside one transaction, as a roll-up that was deleted but not refilled
// would show every level as empty. It also removes any rows still waiting to be folded, since the
// progress table already contains what they describe.
void RebuildLevelRollup(Db& db, int64_t gameId) {
    InTransaction(db, [&] {
        db.Run("DELETE FROM level_rollup WHERE game_id = $1", {gameId});
        db.Run(LevelRollupFromProgress(" WHERE game_id = CAST($1 AS BIGINT)"), {gameId});
    });
}

// Reads the columns by which the roll-up groups players, with the same defaults for NULL as
// LevelRollupFromProgress ('' and 0). Another default here would put a player's new rows under a
// different key from the rebuilt ones. An unknown player gives nullopt.
std::optional<LevelFacts> LevelFactsOf(Db& db, int64_t playerId) {
    const Rows r = db.Run("SELECT created_at, COALESCE(client_version, ''), COALESCE(ab_test_id, 0), COALESCE(ab_test_group, 0) FROM players "
                          "WHERE id = $1",
                          {playerId});
    if (r.empty()) return std::nullopt;
    return LevelFacts{r[0].Int(0) / kDayMs, r[0].Text(1), r[0].Int(2), r[0].Int(3)};
}

// Must run before the upload is written to the progress table: it reads the old totals from there
// and adds `count` and `duration` itself, so afterwards they would count twice. `facts` must be
// those the player is counted under now.
void RecordLevelProgress(Db& db, int64_t gameId, int64_t playerId, const LevelFacts& facts, const std::string& step, int64_t status,
                         int64_t count, int64_t duration) {
    const auto steps = PlayerSteps(db, playerId, &step);
    const auto old = steps.find(step);
    StepTotals now = old == steps.end() ? StepTotals{} : old->second;
    // Takes the player out of the old state before adding the new one. After 2 losses in 50 s, a
    // win in 30 s writes a minus row for (lost, 2 losses, 50 s) and a plus row for (won and lost,
    // 2 losses, 80 s). On the first record of a step there is nothing to take out.
    if (old != steps.end()) AddLevelRow(db, gameId, facts, step, old->second, -1);
    if (status == 1) {
        now.won = true;
        now.wins += count;
    } else {
        now.lost = true;
        now.losses += count;
    }
    now.seconds += duration;
    AddLevelRow(db, gameId, facts, step, now, 1);
}

// Recounts a player's steps when the facts they are grouped by change, for example the client
// version. Without `from` the steps are only added, without `to` only taken out. The steps are
// read from the progress table, so a removal has to come before that progress is deleted.
void MoveLevelRollup(Db& db, int64_t gameId, int64_t playerId, const std::optional<LevelFacts>& from, const std::optional<LevelFacts>& to) {
    if (from == to) return;
    for (const auto& [step, totals] : PlayerSteps(db, playerId)) {
        if (from) AddLevelRow(db, gameId, *from, step, totals, -1);
        if (to) AddLevelRow(db, gameId, *to, step, totals, 1);
    }
}

// Collapses the plus and minus rows into one row for each state, so the table does not grow with
// every upload. The sums that readers take are the same before and after.
void FoldLevelRollup(Db& db, int64_t gameId) {
    InTransaction(db, [&] {
        if (db.Kind() == DbKind::Postgres) {
            // Both statements see one snapshot: rows that others add meanwhile are neither summed nor deleted.
            db.Script("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
            // Folds of the same game take turns on this lock, while other games are not held up.
            // It belongs to the transaction and is released when that ends, so no unlock is
            // needed.
            db.Run("SELECT pg_advisory_xact_lock(7341002, CAST($1 AS INTEGER))", {gameId});
        }
        // Rows already folded have nothing left to merge, so without new ones the rewrite is
        // skipped.
        const Rows pending = db.Run("SELECT COUNT(*) FROM level_rollup WHERE game_id = $1 AND folded = 0", {gameId});
        if (pending.empty() || pending[0].Int(0) == 0) return;
        // The condition that never holds copies the columns without any rows. The table belongs to
        // the connection and outlives the transaction, so it may exist already and is emptied
        // before use.
        db.Run("CREATE TEMPORARY TABLE IF NOT EXISTS level_fold AS SELECT * FROM level_rollup WHERE 1 = 0");
        db.Run("DELETE FROM level_fold");
        // The sums go through the temporary table because the source rows are deleted before the
        // result is written back. The columns must be selected in the order level_rollup declares
        // them, as both inserts go by position; the last value, 1, marks the rows as folded.
        // States whose players cancel to 0 vanish here.
        db.Run("INSERT INTO level_fold SELECT game_id, install_day, client_version, ab_test_id, ab_test_group, step_name, won, lost, losses, "
               "seconds, SUM(players), SUM(wins_sum), SUM(losses_sum), SUM(seconds_sum), 1 FROM level_rollup WHERE game_id = $1 "
               "GROUP BY game_id, install_day, client_version, ab_test_id, ab_test_group, step_name, won, lost, losses, seconds "
               "HAVING SUM(players) <> 0",
               {gameId});
        db.Run("DELETE FROM level_rollup WHERE game_id = $1", {gameId});
        db.Run("INSERT INTO level_rollup SELECT * FROM level_fold");
        db.Run("DELETE FROM level_fold");
    });
}

// For callers whose own work should not fail because of the folding. A failure is only logged, and
// the figures stay right, since StepStates sums unfolded rows as well.
void TryFoldLevelRollup(Db& db, int64_t gameId) {
    try {
        FoldLevelRollup(db, gameId);
    } catch (const std::exception& e) {
        LogError("folding the levels' roll-up: " + Printable(e.what(), 300));
    }
}

Json GameStats(Db& db, const Game& game, int days) { return GameStats(db, game, StatsFilter::LastDays(days, NowMs() / kDayMs)); }

// Collects everything into one object. The daily tables, retention, key figures, levels, A/B
// outcomes, ads by network and breakdowns follow the filter; the player total, sessions, session
// lengths, ads, progress, funnel, A/B memberships and quality settings cover all time. Renaming a
// key here means renaming it in StatsTables and StatsText as well.
Json GameStats(Db& db, const Game& game, const StatsFilter& filter) {
    // A connection that asks for figures again and again (the dashboard's) would get PostgreSQL's
    // generic plans after five runs, which know nothing of the days asked for.
    if (db.Kind() == DbKind::Postgres) db.Script("SET plan_cache_mode = force_custom_plan");
    const Value id = game.id;
    Json s;
    s["game"] = {{"id", game.id}, {"name", game.name}};
    s["filter"] = {{"from", DayText(filter.fromDay)}, {"to", DayText(filter.toDay)}, {"client_version", filter.clientVersion}};
    s["players"] = db.Run("SELECT COUNT(*) FROM players WHERE game_id = $1", {id}).at(0).Int(0);

    const int64_t today = NowMs() / kDayMs;
    s["daily_active_players"] = DailyPlayers(db, game.id, filter);
    s["retention"] = Retention(db, game.id, filter, today);
    s["sessions_per_day"] = SessionsPerDay(db, game.id, filter);
    {
        // The earlier period is measured with the same `today`, so its return days are judged as
        // of now.
        const StatsFilter before = filter.Previous();
        const Json now = KeyFigures(s["daily_active_players"], s["retention"], s["sessions_per_day"], filter);
        const Json then = KeyFigures(DailyPlayers(db, game.id, before), Retention(db, game.id, before, today),
                                     SessionsPerDay(db, game.id, before), before);
        Json cards = Json::array();
        for (const char* key : {"daily_players", "new_players", "d1_retention", "sessions_per_player", "revenue"}) {
            const Json& a = now[key];
            const Json& b = then[key];
            Json change = nullptr;
            // The relative change: 150 after 120 gives 0.25. It is null when either figure is
            // missing or the earlier one is 0, where a ratio has no meaning.
            if (a.is_number() && b.is_number() && b.get<double>() != 0) change = (a.get<double>() - b.get<double>()) / b.get<double>();
            cards.push_back({{"figure", key}, {"value", a}, {"previous", b}, {"change", change}});
        }
        s["key_figures"] = cards;
    }
    // Read once and used three times: for the level funnel, the A/B groups' funnels and the
    // all-time wins and losses below.
    const std::vector<StepState> states = StepStates(db, game.id, filter);
    s["levels"] = LevelFunnel(states);
    const std::vector<PlayerMix> mixes = PlayerMixes(db, game.id, filter, today);
    AbOutcomes(db, game, mixes, states, s["ab_outcomes"], s["ab_funnel"]);
    s["ads_by_network"] = AdsByNetwork(db, game.id, filter);
    Breakdowns(mixes, s);

    // The game's sessions of all time, their totals and their lengths' buckets, in one pass.
    std::string sql = "SELECT COUNT(*), CAST(COALESCE(SUM(duration), 0) AS BIGINT), COALESCE(MAX(duration), 0), "
                      "CAST(COALESCE(SUM(rewarded), 0) AS BIGINT), CAST(COALESCE(SUM(interstitial), 0) AS BIGINT), "
                      "CAST(COALESCE(SUM(banner), 0) AS BIGINT)";
    int64_t lower = 0;
    // Adds one column a bucket, such as duration >= 30 AND duration < 60, with `lower` carrying
    // the end of one bucket over as the start of the next. The numbers come from the constant
    // table, so they are written into the text instead of being bound.
    for (const Bucket& b : kSessionBuckets) {
        sql += ", CAST(COALESCE(SUM(CASE WHEN duration >= " + std::to_string(lower) +
               (b.below == INT64_MAX ? "" : " AND duration < " + std::to_string(b.below)) + " THEN 1 ELSE 0 END), 0) AS BIGINT)";
        lower = b.below;
    }
    // An aggregate without GROUP BY returns one row even when the game has no sessions, so at(0)
    // holds; the COALESCEs turn the NULL sums of that case into 0.
    const Row sessions = db.Run(sql + " FROM sessions WHERE game_id = $1", {id}).at(0);
    const int64_t count = sessions.Int(0), total = sessions.Int(1);
    s["sessions"] = count;
    s["session_seconds"] = {{"total", total}, {"average", count ? static_cast<double>(total) / static_cast<double>(count) : 0.0},
                            {"longest", sessions.Int(2)}};
    // The number of totals selected ahead of the bucket columns. Adding or removing one of those
    // totals moves the buckets, and this has to follow.
    constexpr size_t kFirstBucket = 6;
    Json lengths = Json::array();
    for (size_t i = 0; i < std::size(kSessionBuckets); ++i)
        lengths.push_back({{"length", kSessionBuckets[i].label}, {"sessions", sessions.Int(kFirstBucket + i)}});
    s["session_lengths"] = lengths;

    Json impressions = Json::array();
    for (const Row& r : db.Run("SELECT COALESCE(format, ''), CAST(SUM(watch_count) AS BIGINT), SUM(revenue) FROM impressions "
                               "JOIN sessions ON sessions.id = impressions.session_id WHERE sessions.game_id = $1 "
                               "GROUP BY COALESCE(format, '') ORDER BY 1",
                               {id}))
        impressions.push_back({{"format", r.Text(0)}, {"impressions", r.Int(1)}, {"revenue", r.Real(2)}});
    s["ads"] = {{"rewarded", sessions.Int(3)}, {"interstitial", sessions.Int(4)}, {"banner", sessions.Int(5)},
                {"impressions", impressions}};

    Json progress = Json::object();
    // The key starts with the level's number, so L2 comes before L10, which sorting by name would
    // turn round. The name is part of the key to keep L1 and L01 as separate rows.
    std::map<std::pair<int, std::string>, Json> funnel;
    {
        struct Step {
            bool won = false, lost = false;
            int64_t wins = 0, losses = 0, seconds = 0, players = 0;
        };
        // Merges the states of a step across tests, groups and time buckets, and ignores `in`, so
        // these wins and losses cover players of all days and versions.
        std::map<std::string, Step> steps;
        for (const StepState& st : states) {
            Step& x = steps[st.step];
            x.won |= st.won;
            x.lost |= st.lost;
            x.wins += st.winsSum;
            x.losses += st.lossesSum;
            x.seconds += st.secondsSum;
            x.players += st.players;
        }
        for (const auto& [step, x] : steps) {
            // The keys "0" and "1" are the statuses lost and won, and one is left out when no
            // player has such a record. Steps that are not levels appear in `progress` too, but
            // not in the funnel below.
            if (x.lost) progress[step]["0"] = x.losses;
            if (x.won) progress[step]["1"] = x.wins;
            const int level = LevelOf(step);
            if (level < 0) continue;
            funnel[{level, step}] = {{"step", step}, {"level", level}, {"wins", x.wins}, {"losses", x.losses}, {"seconds", x.seconds},
                                     {"players", x.players}};
        }
    }
    s["progress"] = progress;
    Json funnelList = Json::array();
    for (auto& [key, f] : funnel) funnelList.push_back(f);
    s["funnel"] = funnelList;

    // Counts the members of a group over all time, unlike the A/B outcomes, which take only
    // players who started in the filter's days. A group nobody was put in has no row, and
    // operator[] then gives 0.
    std::map<std::pair<int64_t, int64_t>, int64_t> members;
    for (const Row& r : db.Run("SELECT ab_test_id, ab_test_group, COUNT(*) FROM players WHERE game_id = $1 AND ab_test_id IS NOT NULL "
                               "GROUP BY ab_test_id, ab_test_group",
                               {id}))
        members[{r.Int(0), r.Int(1)}] = r.Int(2);
    Json tests = Json::array();
    for (const AbTest& t : ListAbTests(db, game.id)) {
        Json groups = Json::array();
        for (const AbGroup& g : t.groups)
            groups.push_back({{"group", g.group}, {"weight", g.weight}, {"players", members[{t.id, g.group}]}});
        tests.push_back({{"id", t.id}, {"name", t.name}, {"active", t.active}, {"groups", groups}});
    }
    s["ab_tests"] = tests;

    // The setting served to each model is the median of its votes (one per reporting address and
    // day), as /initialize computes it.
    std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> votes;
    for (const Row& r : db.Run("SELECT device_model, quality_setting, reports FROM quality_votes WHERE game_id = $1 "
                               "ORDER BY device_model, quality_setting",
                               {id}))
        votes[r.Text(0)].emplace_back(r.Int(1), r.Int(2));
    std::map<std::string, std::pair<int64_t, double>> received; // reports, average final fps
    for (const Row& r : db.Run("SELECT device_model, COUNT(*), AVG(final_fps) FROM performance_reports WHERE game_id = $1 "
                               "GROUP BY device_model",
                               {id}))
        received[r.Text(0)] = {r.Int(1), r.Real(2)};
    Json quality = Json::array();
    int64_t reports = 0;
    // The total includes reports from models that have no votes, while the list below has a row
    // only for models with votes.
    for (const auto& [model, r] : received) reports += r.first;
    for (const auto& [model, list] : votes) {
        int64_t n = 0;
        for (auto& v : list) n += v.second;
        const int64_t median = MedianSetting(list).value_or(0);
        // A model with votes but no stored reports gets a zero entry from operator[], so it shows
        // 0 reports and 0 fps instead of being dropped.
        quality.push_back({{"device_model", model}, {"reports", received[model].first}, {"votes", n}, {"quality_setting", median},
                           {"average_final_fps", received[model].second}});
    }
    s["quality_settings"] = quality;
    s["performance_reports"] = reports;
    // COUNT of a column skips NULLs, so this gives the players who have a push token and those who
    // have an advertiser id.
    const Row extra = db.Run("SELECT COUNT(push_token), COUNT(advertiser_id) FROM players WHERE game_id = $1", {id}).at(0);
    const Rows steps = db.Run("SELECT names, refused FROM game_steps WHERE game_id = $1", {id});
    s["step_names"] = steps.empty() ? 0 : steps[0].Int(0);
    s["refused_progress_uploads"] = steps.empty() ? 0 : steps[0].Int(1);
    s["push_tokens"] = extra.Int(0);
    s["advertiser_ids"] = extra.Int(1);
    return s;
}

namespace {

// A table of the stats as aligned text columns.
void TextTable(std::ostream& out, const Json& s, const StatsTable& table) {
    // A table missing from the stats is treated like an empty one and printed as "none".
    const Json rows = s.value(table.name, Json::array());
    out << table.title << ":" << (rows.empty() ? " none\n" : "\n");
    if (rows.empty()) return;
    // The labels are the first line of cells, so the column widths take them into account like any
    // other line.
    std::vector<std::vector<std::string>> cells(1);
    for (const StatsColumn& c : table.columns) cells[0].push_back(c.label);
    for (const Json& row : rows) {
        cells.emplace_back();
        for (const StatsColumn& c : table.columns) cells.back().push_back(Printable(CellText(row.value(c.key, Json(nullptr)), c.kind), 60));
    }
    std::vector<size_t> width(table.columns.size(), 0);
    for (const auto& line : cells)
        for (size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], line[i].size());
    for (const auto& line : cells) {
        out << " ";
        // Pads a cell to its column's width, plus one blank unless it is the last; with the blank
        // written before each cell, columns stand two apart. Widths are counted in bytes, so text
        // with multi-byte characters takes more padding than it shows.
        for (size_t i = 0; i < line.size(); ++i) out << " " << line[i] << std::string(width[i] - line[i].size() + (i + 1 < line.size() ? 1 : 0), ' ');
        out << "\n";
    }
}

} // namespace

// Expects an object made by GameStats. Only the filter may be missing; the other keys are read
// directly, and on a const object that requires them to exist.
std::string StatsText(const Json& s) {
    std::ostringstream out;
    out << "Game " << s["game"]["id"].get<int64_t>() << " (" << s["game"]["name"].get<std::string>() << ")\n";
    if (s.contains("filter"))
        out << "Days " << s["filter"]["from"].get<std::string>() << " to " << s["filter"]["to"].get<std::string>()
            << (s["filter"]["client_version"].get<std::string>().empty() ? std::string() : ", client version " + Printable(s["filter"]["client_version"].get<std::string>(), 40))
            << "\n";
    out << "Players: " << s["players"] << "\n";
    out << "Daily active players:\n";
    for (const Json& d : s["daily_active_players"]) out << "  " << d["day"].get<std::string>() << "  " << d["players"] << "\n";
    out << "Sessions: " << s["sessions"] << " (total " << s["session_seconds"]["total"] << " s, average "
        << s["session_seconds"]["average"].get<double>() << " s, longest " << s["session_seconds"]["longest"] << " s)\n";
    for (const Json& b : s["session_lengths"]) out << "  " << b["length"].get<std::string>() << ": " << b["sessions"] << "\n";
    out << "Progress (step: wins / losses):\n";
    for (auto it = s["progress"].begin(); it != s["progress"].end(); ++it)
        out << "  " << it.key() << ": " << it->value("1", 0) << " / " << it->value("0", 0) << "\n";
    out << "Step names: " << s["step_names"] << " (uploads refused for their step names: " << s["refused_progress_uploads"] << ")\n";
    out << "A/B tests:\n";
    for (const Json& t : s["ab_tests"]) {
        out << "  " << t["id"] << " " << t["name"].get<std::string>() << (t["active"].get<bool>() ? "" : " (stopped)") << ":";
        for (const Json& g : t["groups"]) out << " group " << g["group"] << " weight " << g["weight"] << " players " << g["players"] << ";";
        out << "\n";
    }
    out << "Quality settings by device model:\n";
    for (const Json& q : s["quality_settings"])
        out << "  " << q["device_model"].get<std::string>() << ": " << q["quality_setting"] << " (" << q["votes"] << " votes, " << q["reports"] << " reports)\n";
    // The result of FindStatsTable is dereferenced without a check, so a name listed here must
    // also be in StatsTables.
    for (const char* name : {"key_figures", "retention", "sessions_per_day", "levels", "ab_outcomes", "ab_funnel", "ads_by_network",
                             "breakdown_platform", "breakdown_os", "breakdown_client_version", "breakdown_device_model"})
        TextTable(out, s, *FindStatsTable(name));
    return out.str();
}


// Describes how the arrays from GameStats are shown: the key of the array, a title, and for each
// column the key, label and kind of its values. Text and CSV output both follow these lists, so a
// new column needs its key written into the rows and an entry here.
const std::vector<StatsTable>& StatsTables() {
    using K = CellKind;
    // Built on the first call and kept until the program ends, which is why FindStatsTable can
    // hand out pointers into it.
    static const std::vector<StatsTable> tables = {
        {"key_figures", "Key figures", {{"figure", "Figure", K::Text}, {"value", "Value", K::Number}, {"previous", "Period before", K::Number}, {"change", "Change", K::Share}}},
        {"daily_active_players", "Daily active players", {{"day", "Day", K::Text}, {"players", "Players", K::Count}}},
        {"retention", "Retention by first day",
         {{"cohort", "First day", K::Text}, {"new_players", "New players", K::Count}, {"d1_returned", "D1 back", K::Count},
          {"d1", "D1", K::Share}, {"d7_returned", "D7 back", K::Count}, {"d7", "D7", K::Share}, {"d30_returned", "D30 back", K::Count},
          {"d30", "D30", K::Share}}},
        {"sessions_per_day", "Sessions and ads by day",
         {{"day", "Day", K::Text}, {"sessions", "Sessions", K::Count}, {"players", "Players", K::Count},
          {"sessions_per_player", "A player", K::Number}, {"average_seconds", "Average s", K::Number},
          {"impressions", "Impressions", K::Count}, {"revenue", "Revenue", K::Money}, {"revenue_per_player", "Revenue a player", K::Money},
          {"rewarded", "Rewarded", K::Count}, {"interstitial", "Interstitial", K::Count}, {"banner", "Banner", K::Count}}},
        {"session_lengths", "Session lengths", {{"length", "Length", K::Text}, {"sessions", "Sessions", K::Count}}},
        {"levels", "Level funnel",
         {{"level", "Level", K::Text}, {"reached", "Reached", K::Count}, {"completed", "Completed", K::Count},
          {"completion_rate", "Completion", K::Share}, {"drop_off", "Drop-off", K::Share},
          {"median_attempts", "Median tries to win", K::Number}, {"median_seconds", "Median s", K::Number},
          {"hardest", "Hardest", K::Flag}}},
        {"ab_outcomes", "A/B outcomes",
         {{"test", "Test", K::Text}, {"group", "Group", K::Count}, {"control", "Control", K::Flag}, {"players", "Players", K::Count},
          {"d1", "D1", K::Share}, {"d1_diff", "D1 diff", K::Share}, {"d1_low", "D1 95% low", K::Share}, {"d1_high", "D1 95% high", K::Share},
          {"d1_needed", "D1 players needed", K::Count}, {"d1_verdict", "D1 verdict", K::Text}, {"d7", "D7", K::Share},
          {"d7_diff", "D7 diff", K::Share}, {"d7_low", "D7 95% low", K::Share}, {"d7_high", "D7 95% high", K::Share},
          {"d7_needed", "D7 players needed", K::Count}, {"d7_verdict", "D7 verdict", K::Text},
          {"sessions_per_player", "Sessions a player", K::Number}, {"sessions_diff", "Sessions diff", K::Number},
          {"sessions_low", "Sessions 95% low", K::Number}, {"sessions_high", "Sessions 95% high", K::Number},
          {"sessions_needed", "Sessions players needed", K::Count}, {"sessions_verdict", "Sessions verdict", K::Text}}},
        {"ab_funnel", "A/B level funnel",
         {{"test", "Test", K::Text}, {"group", "Group", K::Count}, {"level", "Level", K::Text}, {"reached", "Reached", K::Count},
          {"completed", "Completed", K::Count}, {"completion_rate", "Completion", K::Share}}},
        {"ads_by_network", "Ad impressions by network and format",
         {{"network", "Network", K::Text}, {"format", "Format", K::Text}, {"impressions", "Impressions", K::Count},
          {"revenue", "Revenue", K::Money}, {"players", "Players", K::Count}, {"revenue_per_player", "Revenue a player", K::Money}}},
        {"breakdown_platform", "Players by platform", {{"value", "Platform", K::Text}, {"players", "Players", K::Count}, {"sessions", "Sessions", K::Count}, {"sessions_per_player", "Sessions a player", K::Number}}},
        {"breakdown_os", "Players by OS", {{"value", "OS", K::Text}, {"players", "Players", K::Count}, {"sessions", "Sessions", K::Count}, {"sessions_per_player", "Sessions a player", K::Number}}},
        {"breakdown_client_version", "Players by client version", {{"value", "Client version", K::Text}, {"players", "Players", K::Count}, {"sessions", "Sessions", K::Count}, {"sessions_per_player", "Sessions a player", K::Number}}},
        {"breakdown_device_model", "Players by device model", {{"value", "Device model", K::Text}, {"players", "Players", K::Count}, {"sessions", "Sessions", K::Count}, {"sessions_per_player", "Sessions a player", K::Number}}},
        {"funnel", "Wins and losses by level",
         {{"step", "Level", K::Text}, {"players", "Players", K::Count}, {"wins", "Wins", K::Count}, {"losses", "Losses", K::Count}, {"seconds", "Seconds", K::Count}}},
        {"quality_settings", "Quality settings by device model",
         {{"device_model", "Device model", K::Text}, {"quality_setting", "Setting served", K::Count}, {"votes", "Votes", K::Count},
          {"reports", "Reports", K::Count}, {"average_final_fps", "Average final FPS", K::Number}}},
    };
    return tables;
}

// Gives nullptr for an unknown name, so a caller that takes the name from outside has to check the
// result.
const StatsTable* FindStatsTable(const std::string& name) {
    for (const StatsTable& t : StatsTables())
        if (name == t.name) return &t;
    return nullptr;
}

// A cell starting with one of these characters would be read as a formula by a spreadsheet, so it
// gets an apostrophe in front: =1+1 becomes '=1+1. This comes before the quoting, so that the
// apostrophe ends up inside the quotes.
std::string CsvCell(const std::string& text) {
    std::string cell = text;
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' || cell[0] == '\t' || cell[0] == '\r'))
        cell.insert(cell.begin(), '\'');
    // Quotes are added only when a comma, quote or line break requires them, and a quote inside is
    // doubled: a"b becomes "a""b".
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The header has the keys and not the labels, and numbers go out unrounded, so the output suits
// further processing where CellText suits reading. Lines end in CRLF, the header's included, and a
// missing value or null becomes an empty cell.
std::string TableCsv(const Json& stats, const StatsTable& table) {
    std::string out;
    for (size_t i = 0; i < table.columns.size(); ++i) out += (i ? "," : "") + CsvCell(table.columns[i].key);
    out += "\r\n";
    const Json rows = stats.value(table.name, Json::array());
    for (const Json& row : rows) {
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const Json v = row.value(table.columns[i].key, Json(nullptr));
            const std::string text = v.is_null() ? "" : v.is_string() ? v.get<std::string>() : v.dump();
            // A number keeps its sign; text from clients is made safe.
            out += (i ? "," : "") + (v.is_number() ? text : CsvCell(text));
        }
        out += "\r\n";
    }
    return out;
}

// The kind matters only for numbers; other values are shown by their own type. False gives an
// empty cell, so a flag column marks only the rows where it holds.
std::string CellText(const Json& v, CellKind kind) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "";
    if (!v.is_number()) return v.dump();
    std::ostringstream o;
    o << std::fixed;
    switch (kind) {
    // Shares are stored as fractions and shown as percentages with one decimal: 0.256 becomes
    // 25.6%.
    case CellKind::Share: o.precision(1); o << v.get<double>() * 100 << "%"; break;
    case CellKind::Money: o.precision(2); o << v.get<double>(); break;
    case CellKind::Number:
        // Whole numbers stay without decimals, so one column can show 12 beside 3.50. The key
        // figures mix counts and rates in this way.
        if (v.is_number_integer()) return v.dump();
        o.precision(2);
        o << v.get<double>();
        break;
    default:
        // Covers counts and numbers that turn up in text or flag columns: integers as they are,
        // fractions with one decimal.
        if (v.is_number_float()) {
            o.precision(1);
            o << v.get<double>();
        } else {
            return v.dump();
        }
    }
    return o.str();
}

} // namespace Tracker
