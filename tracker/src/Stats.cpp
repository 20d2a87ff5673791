#include "tracker/Stats.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <sstream>

namespace Tracker {

namespace {

std::string DayText(int64_t day) {
    const std::time_t t = static_cast<std::time_t>(day * 86400);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

// "L012" -> 12; anything else -> -1.
int LevelOf(const std::string& step) {
    if (step.size() < 2 || step[0] != 'L' || step.size() > 10) return -1;
    if (step.find_first_not_of("0123456789", 1) != std::string::npos) return -1;
    return std::stoi(step.substr(1));
}

struct Bucket {
    const char* label;
    int64_t below; // seconds
};
const Bucket kSessionBuckets[] = {{"under 30 s", 30},  {"30 s - 1 min", 60},    {"1 - 3 min", 180},
                                  {"3 - 10 min", 600}, {"10 - 30 min", 1800}, {"30 min and more", INT64_MAX}};

} // namespace

std::optional<int64_t> MedianSetting(const std::vector<std::pair<int64_t, int64_t>>& votes) {
    int64_t total = 0, seen = 0;
    for (const auto& v : votes) total += v.second;
    for (const auto& v : votes) {
        seen += v.second;
        if (total > 0 && seen * 2 >= total) return v.first;
    }
    return std::nullopt;
}

std::optional<int64_t> ServedQuality(Db& db, int64_t gameId, const std::string& model) {
    std::vector<std::pair<int64_t, int64_t>> votes;
    for (const Row& v : db.Run("SELECT quality_setting, reports FROM quality_votes WHERE game_id = $1 AND "
                               "device_model = $2 ORDER BY quality_setting",
                               {gameId, model}))
        votes.emplace_back(v.Int(0), v.Int(1));
    return MedianSetting(votes);
}

Json GameStats(Db& db, const Game& game, int days) {
    const Value id = game.id;
    Json s;
    s["game"] = {{"id", game.id}, {"name", game.name}};
    s["players"] = db.Run("SELECT COUNT(*) FROM players WHERE game_id = $1", {id}).at(0).Int(0);

    const int64_t today = NowMs() / 86400000;
    Json dau = Json::array();
    for (const Row& r : db.Run("SELECT day, COUNT(*) FROM player_days WHERE game_id = $1 AND day > $2 GROUP BY day ORDER BY day",
                               {id, today - days}))
        dau.push_back({{"day", DayText(r.Int(0))}, {"players", r.Int(1)}});
    s["daily_active_players"] = dau;

    const Row sessions = db.Run("SELECT COUNT(*), CAST(COALESCE(SUM(duration), 0) AS BIGINT), COALESCE(MAX(duration), 0), "
                                "CAST(COALESCE(SUM(rewarded), 0) AS BIGINT), CAST(COALESCE(SUM(interstitial), 0) AS BIGINT), "
                                "CAST(COALESCE(SUM(banner), 0) AS BIGINT) FROM sessions WHERE game_id = $1",
                                {id})
                             .at(0);
    const int64_t count = sessions.Int(0), total = sessions.Int(1);
    s["sessions"] = count;
    s["session_seconds"] = {{"total", total}, {"average", count ? static_cast<double>(total) / static_cast<double>(count) : 0.0},
                            {"longest", sessions.Int(2)}};
    Json lengths = Json::array();
    int64_t lower = 0;
    for (const Bucket& b : kSessionBuckets) {
        const int64_t n = db.Run("SELECT COUNT(*) FROM sessions WHERE game_id = $1 AND duration >= $2 AND duration < $3",
                                 {id, lower, b.below})
                              .at(0)
                              .Int(0);
        lengths.push_back({{"length", b.label}, {"sessions", n}});
        lower = b.below;
    }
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
    std::map<std::pair<int, std::string>, Json> funnel;
    for (const Row& r : db.Run("SELECT step_name, status, CAST(SUM(step_count) AS BIGINT), CAST(SUM(step_duration) AS BIGINT) "
                               "FROM progress WHERE game_id = $1 GROUP BY step_name, status ORDER BY step_name, status",
                               {id})) {
        const std::string step = r.Text(0);
        progress[step][std::to_string(r.Int(1))] = r.Int(2);
        const int level = LevelOf(step);
        if (level < 0) continue;
        Json& f = funnel[{level, step}];
        if (f.is_null()) f = {{"step", step}, {"level", level}, {"wins", 0}, {"losses", 0}, {"seconds", 0}, {"players", 0}};
        f[r.Int(1) == 1 ? "wins" : "losses"] = r.Int(2);
        f["seconds"] = f["seconds"].get<int64_t>() + r.Int(3);
    }
    for (const Row& r : db.Run("SELECT step_name, COUNT(DISTINCT player_id) FROM progress WHERE game_id = $1 GROUP BY step_name", {id})) {
        const int level = LevelOf(r.Text(0));
        if (level >= 0) funnel[{level, r.Text(0)}]["players"] = r.Int(1);
    }
    s["progress"] = progress;
    Json funnelList = Json::array();
    for (auto& [key, f] : funnel) funnelList.push_back(f);
    s["funnel"] = funnelList;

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
    for (const auto& [model, r] : received) reports += r.first;
    for (const auto& [model, list] : votes) {
        int64_t n = 0;
        for (auto& v : list) n += v.second;
        const int64_t median = MedianSetting(list).value_or(0);
        quality.push_back({{"device_model", model}, {"reports", received[model].first}, {"votes", n}, {"quality_setting", median},
                           {"average_final_fps", received[model].second}});
    }
    s["quality_settings"] = quality;
    s["performance_reports"] = reports;
    const Row extra = db.Run("SELECT COUNT(push_token), COUNT(advertiser_id) FROM players WHERE game_id = $1", {id}).at(0);
    const Rows steps = db.Run("SELECT names, refused FROM game_steps WHERE game_id = $1", {id});
    s["step_names"] = steps.empty() ? 0 : steps[0].Int(0);
    s["refused_progress_uploads"] = steps.empty() ? 0 : steps[0].Int(1);
    s["push_tokens"] = extra.Int(0);
    s["advertiser_ids"] = extra.Int(1);
    return s;
}

std::string StatsText(const Json& s) {
    std::ostringstream out;
    out << "Game " << s["game"]["id"].get<int64_t>() << " (" << s["game"]["name"].get<std::string>() << ")\n";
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
    return out.str();
}

} // namespace Tracker
