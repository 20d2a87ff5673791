/*
 * Turns the tracker's form fields into database writes. Each endpoint function reads and checks
 * its fields first, then returns a Prepared whose work does the writing later, with the request
 * held in the closure. What the work finds travels back through shared state: the context's
 * outcome for an unknown player or a refusal, and a result object for the reply of /initialize.
 * Works that report this way set it afresh on each run, so nothing of an earlier run stays behind.
 * FindEndpoint picks the function for a path, and KnownSteps remembers step names under a mutex to
 * spare inserts.
 */
#include "Endpoints.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "tracker/Stats.h"
#include "tracker/Text.h"

namespace Tracker {

namespace {

// Writes one compact line and puts a replacement character for bytes that are not valid UTF-8; a
// plain dump() would throw on them and fail the whole reply.
std::string JsonText(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The usual endpoint: its request read from the form, then one write with it and the context.
template <class Request>
Prepared Writes(const Fields& f, const RequestContext& c, void (*write)(Db&, const Request&, const RequestContext&)) {
    // Read here rather than in the work, so a bad field is refused before any database call. The
    // closure shares the request and copies the context, as it runs after this function has
    // returned.
    auto request = std::make_shared<const Request>(Request::Read(f));
    Prepared p;
    p.work = [request, c, write](Db& db) { write(db, *request, c); };
    return p;
}

// ---- /initialize: a device's player, its A/B group, its settings and its model's quality ----

struct InitializeRequest {
    std::string deviceId;
    std::optional<int64_t> platform, environment, userAge;
    std::optional<std::string> lang, model, os, clientVersion, advertiser, refSource, adjustId;

    // Only the device id must be present; the other fields are read as optional and stay empty
    // when absent.
    static InitializeRequest Read(const Fields& f) {
        InitializeRequest r;
        r.deviceId = f.NonEmptyText("deviceId", 128);
        r.platform = f.Int("platform", false, -kMaxInt32, kMaxInt32);
        r.environment = f.Int("environment", false, -kMaxInt32, kMaxInt32);
        r.userAge = f.Int("userAge", false, 0, kMaxInt32);
        r.lang = f.Text("lang", false);
        r.model = f.Text("deviceModel", false);
        r.os = f.Text("deviceOs", false);
        r.clientVersion = f.Text("clientVersion", false, 32);
        r.advertiser = f.Text("advertiserId", false, 128);
        r.refSource = f.Text("refSource", false);
        r.adjustId = f.Text("adjustId", false);
        return r;
    }
};

// Filled by the work and read by the reply. The group is borrowed, not owned: it points at what
// AssignGroup returned for the game's test, so the reply's closure holds the game next to the
// result.
struct InitializeResult {
    int64_t playerId = 0;
    std::optional<int64_t> quality;
    const AbGroup* group = nullptr;
};

void WriteInitialize(Db& db, const InitializeRequest& q, const Game& game, int64_t now, InitializeResult& result) {
    // Clears what an earlier run of the same work may have left, such as a group or a quality.
    result = {};
    // Both statements below number these values alike, $1 the game to $13 the advertiser id, so a
    // change of order has to be made in both.
    const std::vector<Value> params = {game.id,       q.deviceId,         now,          Opt(q.platform), Opt(q.environment),
                                       Opt(q.userAge), Opt(q.lang),        Opt(q.model), Opt(q.os),       Opt(q.clientVersion),
                                       Opt(q.refSource), Opt(q.adjustId), Opt(q.advertiser)};
    // What the levels' roll-up files the device's progress under, before this start changes it.
    const Rows before = db.Run("SELECT id FROM players WHERE game_id = $1 AND device_id = $2", {game.id, q.deviceId});
    // A new device has no earlier facts, and then nothing is moved in the roll-up below.
    const std::optional<LevelFacts> oldFacts = before.empty() ? std::nullopt : LevelFactsOf(db, before[0].Int(0));
    // A returning device is an UPDATE; only a new one INSERTs (an upsert would use up an id from
    // PostgreSQL's sequence on every start).
    Rows r = db.Run("UPDATE players SET last_seen = $3, starts = starts + 1, platform = $4, environment = $5, user_age = $6, "
                    "lang = $7, device_model = $8, device_os = $9, client_version = $10, ref_source = $11, adjust_id = $12, "
                    "advertiser_id = COALESCE($13, advertiser_id) WHERE game_id = $1 AND device_id = $2 "
                    "RETURNING id, ab_test_id, ab_test_group",
                    params);
    // The conflict clause covers a row that another transaction inserted after the UPDATE found
    // none. That start is still counted, but of the attributes only the advertiser id is taken
    // over, and a null never erases the stored one.
    if (r.empty())
        r = db.Run("INSERT INTO players (game_id, device_id, created_at, last_seen, starts, platform, environment, user_age, "
                   "lang, device_model, device_os, client_version, ref_source, adjust_id, advertiser_id) "
                   "VALUES ($1, $2, $3, $3, 1, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) "
                   "ON CONFLICT (game_id, device_id) DO UPDATE SET last_seen = excluded.last_seen, starts = players.starts + 1, "
                   "advertiser_id = COALESCE(excluded.advertiser_id, players.advertiser_id) "
                   "RETURNING id, ab_test_id, ab_test_group",
                   params);
    result.playerId = r.at(0).Int(0);
    // The group is worked out on every start, but the row is written only when the test or group
    // differs from the stored one. Without an active test the stored columns stay as they are.
    if (game.activeTest) {
        result.group = &AssignGroup(*game.activeTest, result.playerId);
        if (r[0].Int(1) != game.activeTest->id || r[0].Int(2) != result.group->group)
            db.Run("UPDATE players SET ab_test_id = $1, ab_test_group = $2 WHERE id = $3",
                   {game.activeTest->id, int64_t{result.group->group}, result.playerId});
    }
    // Has to follow the updates above, because LevelFactsOf reads the player again and must see
    // the new attributes and group, while oldFacts holds the state before them.
    if (oldFacts) MoveLevelRollup(db, game.id, result.playerId, oldFacts, LevelFactsOf(db, result.playerId));
    // The day is a count of whole UTC days since 1970: 172800001 ms gives 2. A second start on the
    // same day adds no row.
    db.Run("INSERT INTO player_days (player_id, game_id, day) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
           {result.playerId, game.id, now / 86400000});
    if (q.model) result.quality = ServedQuality(db, game.id, *q.model);
}

Reply InitializeReply(const Game& game, const InitializeResult& result) {
    // Copies, because the group's settings are merged into them and the game itself is shared with
    // other requests.
    Json gameSettings = game.gameSettings, settings = game.settings;
    Json reply = {{"ServerReturnCode", kOk}, {"playerId", result.playerId}};
    // A group is set only when the game has an active test, so activeTest can be dereferenced
    // here.
    if (result.group) {
        gameSettings = Merged(gameSettings, result.group->gameSettings);
        settings = Merged(settings, result.group->settings);
        reply["abTestId"] = game.activeTest->id;
        reply["abTestGroup"] = result.group->group;
    }
    // Both settings go out as strings holding JSON text, not as nested objects, so the client has
    // to parse them a second time.
    reply["gameSettings"] = JsonText(gameSettings);
    reply["settings"] = JsonText(settings);
    // Read when the reply is built, so it can be later than the time stored as last_seen.
    reply["serverTime"] = NowMs();
    if (result.quality) reply["qualitySetting"] = *result.quality;
    return Reply{200, JsonText(reply), "application/json"};
}

Prepared Initialize(const Fields& f, const RequestContext& c) {
    auto request = std::make_shared<const InitializeRequest>(InitializeRequest::Read(f));
    auto result = std::make_shared<InitializeResult>();
    auto game = c.game;
    const int64_t now = c.now;
    Prepared p;
    // The prefix keeps device ids apart from the models that Performance puts in the same field
    // with an "m".
    p.device = "d" + request->deviceId;
    p.work = [request, result, game, now](Db& db) { WriteInitialize(db, *request, *game, now, *result); };
    p.reply = [game, result] { return InitializeReply(*game, *result); };
    return p;
}

// ---- /updateSession: a session's length, its ads and their impressions ----

struct SessionRequest {
    int64_t duration = 0;
    std::optional<int64_t> rewarded, interstitial, banner;
    std::vector<std::vector<Value>> impressions; // network, group, format, count, revenue, sdk version

    static SessionRequest Read(const Fields& f) {
        SessionRequest r;
        // At most 604800, which is seven days in seconds. The value is dereferenced because the
        // field is marked as required.
        r.duration = *f.Int("duration", true, 0, 7 * 86400);
        r.rewarded = f.Int("rewardedWatched", false, 0, 1000000);
        r.interstitial = f.Int("interstitialWatched", false, 0, 1000000);
        r.banner = f.Int("bannerWatched", false, 0, 1000000);
        const Json impressions = f.JsonValue("impressionData", false);
        // No impression data, or a JSON null, is still a valid session; only its impression rows
        // are left out.
        if (impressions.is_null()) return r;
        const char* what = "impressionData";
        if (!impressions.is_object()) throw BadRequest{"field \"impressionData\" must be a JSON object"};
        auto list = impressions.find("impressionDataList");
        if (list == impressions.end() || !list->is_array()) throw BadRequest{"impressionData: \"impressionDataList\" must be an array"};
        // Checked before the loop, so an oversized list is refused before any record is read.
        if (list->size() > f.Limits().maxImpressionRecords) throw BadRequest{"impressionData: too many records"};
        for (const Json& rec : *list) {
            if (!rec.is_object()) throw BadRequest{"impressionData: every record must be an object"};
            auto rev = rec.find("r");
            double revenue = 0;
            // A missing or null revenue counts as 0. The type is tested first because get would
            // throw its own exception on text instead of a BadRequest.
            if (rev != rec.end() && !rev->is_null()) {
                if (!rev->is_number() || !std::isfinite(rev->get<double>()) || rev->get<double>() < 0 || rev->get<double>() > 1e9)
                    throw BadRequest{"impressionData: \"r\" must be a number from 0 to 1e9"};
                revenue = rev->get<double>();
            }
            // The six values stand in the order of $3 to $8 in the INSERT of WriteSession, which
            // appends them unnamed; a new field has to go into the same place in both.
            r.impressions.push_back({JsonOptionalText(rec, "n", what, 128), JsonOptionalText(rec, "g", what, 128),
                                     JsonOptionalText(rec, "f", what, 128), JsonInt(rec, "c", what, 0, 1000000), revenue,
                                     JsonOptionalText(rec, "v", what, 64)});
        }
        return r;
    }
};

void WriteSession(Db& db, const SessionRequest& q, const RequestContext& c) {
    const int64_t gameId = c.gameId, playerId = c.playerId, now = c.now;
    Outcome& outcome = *c.outcome;
    outcome.unknownPlayer = false;
    // The player's check and the insert are one statement, so no id coming back means that this
    // game has no such player. The new id then links the impressions to their session.
    Rows r = db.Run("INSERT INTO sessions (game_id, player_id, received_at, duration, rewarded, interstitial, banner) "
                    "SELECT CAST($1 AS BIGINT), CAST($2 AS BIGINT), CAST($3 AS BIGINT), CAST($4 AS BIGINT), "
                    "CAST($5 AS INTEGER), CAST($6 AS INTEGER), CAST($7 AS INTEGER) "
                    "WHERE EXISTS (SELECT 1 FROM players WHERE id = CAST($2 AS BIGINT) AND game_id = CAST($1 AS BIGINT)) "
                    "RETURNING id",
                    {gameId, playerId, now, q.duration, Opt(q.rewarded), Opt(q.interstitial), Opt(q.banner)});
    if (r.empty()) {
        outcome.unknownPlayer = true;
        return;
    }
    for (const auto& rec : q.impressions) {
        // Session and player become $1 and $2, and the record's six values follow as $3 to $8.
        std::vector<Value> params = {r[0].Int(0), playerId};
        params.insert(params.end(), rec.begin(), rec.end());
        db.Run("INSERT INTO impressions (session_id, player_id, network, group_type, format, watch_count, revenue, "
               "sdk_version) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
               params);
    }
}

Prepared Session(const Fields& f, const RequestContext& c) { return Writes(f, c, &WriteSession); }

// ---- the player's attributes: push token, reported A/B group, advertiser id ----

// One UPDATE of the player's row; `$n` and `$n+1` of `sql` are the player and the game.
Prepared UpdatePlayer(const RequestContext& c, std::string sql, std::vector<Value> params) {
    // The player must be pushed before the game: one value in front makes them $2 and $3, two make
    // them $3 and $4, as the callers' texts have it.
    params.push_back(c.playerId);
    params.push_back(c.gameId);
    Prepared p;
    // The SQL needs its RETURNING clause: an empty result is what marks the player as unknown, so
    // without the clause every update would look like a miss.
    p.work = [sql = std::move(sql), params = std::move(params), outcome = c.outcome](Db& db) {
        outcome->unknownPlayer = db.Run(sql, params).empty();
    };
    return p;
}

Prepared PushAttributes(const Fields& f, const RequestContext& c) {
    return UpdatePlayer(c, "UPDATE players SET push_token = $1 WHERE id = $2 AND game_id = $3 RETURNING id",
                        {f.NonEmptyText("pushToken", 4096)});
}

// Stored in columns of their own, so what the client reports does not overwrite the group that
// WriteInitialize assigned.
Prepared AbTestAttributes(const Fields& f, const RequestContext& c) {
    return UpdatePlayer(c,
                        "UPDATE players SET reported_ab_test_id = $1, reported_ab_test_group = $2 WHERE id = $3 AND game_id = $4 "
                        "RETURNING id",
                        {*f.Int("abTestId", true, -kMaxInt32, kMaxInt32), *f.Int("abTestGroup", true, -kMaxInt32, kMaxInt32)});
}

// Writes the same column as /initialize, but an empty id is refused here, so this call cannot
// blank it.
Prepared AdvertiserId(const Fields& f, const RequestContext& c) {
    return UpdatePlayer(c, "UPDATE players SET advertiser_id = $1 WHERE id = $2 AND game_id = $3 RETURNING id",
                        {f.NonEmptyText("advertiserId", 128)});
}

// ---- /updatePlayerProgress: steps won and lost, added up per player ----

struct ProgressRecord {
    // Step name and status, which is 0 or 1, together identify a player's row in the table; count
    // and duration are what gets added to it.
    std::string stepName;
    int64_t status = 0, count = 0, duration = 0;
};

struct ProgressRequest {
    // In (step, status) order, one record each: rows are locked in one order everywhere.
    std::vector<ProgressRecord> records;
    std::vector<std::string> names;  // the different step names, in order
    std::string refusedName;         // the first that is no step name ("" for none)

    // A malformed upload throws, but a bad step name is only noted, because its refusal is counted
    // in the database and so has to wait for the work.
    static ProgressRequest Read(const Fields& f) {
        const Json progress = f.JsonValue("progress", true);
        const char* what = "progress";
        if (!progress.is_array()) throw BadRequest{"field \"progress\" must be a JSON array"};
        if (progress.size() > f.Limits().maxProgressRecords) throw BadRequest{"progress: too many records"};
        ProgressRequest r;
        for (const Json& rec : progress) {
            if (!rec.is_object()) throw BadRequest{"progress: every record must be an object"};
            auto name = rec.find("stepName");
            if (name == rec.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
                throw BadRequest{"progress: \"stepName\" must be a non-empty string"};
            r.records.push_back({CheckedText("stepName", name->get_ref<const std::string&>(), 64), JsonInt(rec, "status", what, 0, 1),
                                 JsonInt(rec, "stepCount", what, 1, 1000000), JsonInt(rec, "stepDuration", what, 0, 1000000000)});
            // Checked before sorting, so the name reported is the first bad one in the order the
            // client sent them.
            if (r.refusedName.empty() && !IsStepName(r.records.back().stepName)) r.refusedName = r.records.back().stepName;
        }
        // Rows locked in one order everywhere (see Committer::Submit).
        std::stable_sort(r.records.begin(), r.records.end(), [](const ProgressRecord& a, const ProgressRecord& b) {
            return std::tie(a.stepName, a.status) < std::tie(b.stepName, b.status);
        });
        // Records of one step and status add up, as the table does: one row each.
        std::vector<ProgressRecord> folded;
        // Needs the sorted order, as each record is compared only with the last one kept. Two
        // records of L001 with status 1, counts 2 and 3 and durations 30 and 40, become one with 5
        // and 70.
        for (ProgressRecord& rec : r.records) {
            if (!folded.empty() && folded.back().stepName == rec.stepName && folded.back().status == rec.status) {
                folded.back().count += rec.count;
                folded.back().duration += rec.duration;
            } else {
                folded.push_back(std::move(rec));
            }
        }
        r.records = std::move(folded);
        // Equal names are neighbours after the sort, so L001 with status 0 and with status 1 gives
        // one name.
        for (const ProgressRecord& rec : r.records)
            if (r.names.empty() || r.names.back() != rec.stepName) r.names.push_back(rec.stepName);
        return r;
    }
};

Reply StepsRefused(const std::string& why) { return JsonReply(400, kBadRequest, "progress: " + why); }

// Counts a refused upload, which writes nothing else.
void RefuseSteps(Db& db, const RequestContext& c, const std::string& why) {
    // Creates the game's row on its first refusal, with 0 names and 1 refused.
    db.Run("INSERT INTO game_steps (game_id, names, refused) VALUES ($1, 0, 1) "
           "ON CONFLICT (game_id) DO UPDATE SET refused = game_steps.refused + 1",
           {c.gameId});
    // Handed back through the outcome rather than thrown, so the work ends normally and the count
    // just written can be kept.
    c.outcome->refusal = StepsRefused(why);
}

// The game takes the upload's new step names, unless they would pass its cap; false then (and
// nothing of them is kept).
bool TakeStepNames(Db& db, const ProgressRequest& q, const RequestContext& c) {
    // Collects only names whose row this call created. With L001 in memory, L002 already in the
    // table and L003 new, only L003 is added: for L002 the insert does nothing and returns no row.
    std::vector<std::string> added;
    for (const std::string& name : q.names)
        if (!c.state->steps.Has(c.gameId, name) &&
            !db.Run("INSERT INTO step_names (game_id, step_name) VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING 1", {c.gameId, name})
                 .empty())
            added.push_back(name);
    if (added.empty()) return true;
    const auto n = static_cast<int64_t>(added.size());
    // Makes sure the row exists; otherwise the UPDATE below would match nothing and look like a
    // full game.
    db.Run("INSERT INTO game_steps (game_id, names, refused) VALUES ($1, 0, 0) ON CONFLICT (game_id) DO NOTHING", {c.gameId});
    // Check and increase are one statement, so two uploads at once cannot both take the last
    // places. With a cap of 300 and 298 names stored, two new ones pass and three are refused
    // together.
    if (!db.Run("UPDATE game_steps SET names = names + $2 WHERE game_id = $1 AND names + $2 <= $3 RETURNING names",
                {c.gameId, n, static_cast<int64_t>(c.maxStepNames)})
             .empty())
        return true;
    // The work goes on to count the refusal instead of rolling back, so the names inserted above
    // must be taken out by hand. Names that were there before are not in the list and stay.
    for (const std::string& name : added)
        db.Run("DELETE FROM step_names WHERE game_id = $1 AND step_name = $2", {c.gameId, name});
    return false;
}

void WriteProgress(Db& db, const ProgressRequest& q, const RequestContext& c) {
    const int64_t gameId = c.gameId, playerId = c.playerId;
    // Cleared first, or a refusal from an earlier run would outlast a run that succeeds.
    c.outcome->refusal.reset();
    // A keyed upload's claim on its key has found the player already.
    c.outcome->unknownPlayer = !c.keyed && db.Run("SELECT 1 FROM players WHERE id = $1 AND game_id = $2", {playerId, gameId}).empty();
    if (c.outcome->unknownPlayer) return;
    // A bad name refuses the whole upload, and this comes before TakeStepNames so that none of its
    // other names are stored or counted.
    if (!q.refusedName.empty())
        return RefuseSteps(db, c, "\"" + Printable(q.refusedName, 64) + "\" is no step name (GameStart, or L and the level: L001)");
    if (!TakeStepNames(db, q, c))
        return RefuseSteps(db, c, "the game has its " + std::to_string(c.maxStepNames) + " step names; no new ones are taken");
    // Read once for all records; a player without facts is filed under the default ones.
    const LevelFacts facts = LevelFactsOf(db, playerId).value_or(LevelFacts{});
    for (const ProgressRecord& rec : q.records) {
        RecordLevelProgress(db, gameId, playerId, facts, rec.stepName, rec.status, rec.count, rec.duration);
        // Adds to the stored row: a count of 3 with 2 arriving becomes 5. Applying one upload
        // twice would therefore count it twice.
        db.Run("INSERT INTO progress (game_id, player_id, step_name, status, step_count, step_duration) "
               "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (player_id, step_name, status) DO UPDATE SET "
               "step_count = progress.step_count + excluded.step_count, "
               "step_duration = progress.step_duration + excluded.step_duration",
               {gameId, playerId, rec.stepName, rec.status, rec.count, rec.duration});
    }
}

Prepared Progress(const Fields& f, const RequestContext& c) {
    auto request = std::make_shared<const ProgressRequest>(ProgressRequest::Read(f));
    Prepared p;
    p.work = [request, c](Db& db) { WriteProgress(db, *request, c); };
    // Kept out of the work on purpose: if a name were remembered although its insert was undone,
    // TakeStepNames would skip it from then on, neither storing nor counting it.
    p.applied = [request, state = c.state, gameId = c.gameId] { state->steps.Add(gameId, request->names); };
    return p;
}

// ---- /performance: what a device model settled on, a vote for the setting it is served ----

struct PerformanceRequest {
    std::string model, os;
    int64_t quality = 0, initialFps = 0, finalFps = 0;

    static PerformanceRequest Read(const Fields& f) {
        PerformanceRequest r;
        r.model = *f.Text("deviceModel", true);
        r.os = *f.Text("deviceOs", true);
        r.quality = *f.Int("qualitySetting", true, 1, 10);
        r.initialFps = *f.Int("initialFps", true, -1, 1000);
        r.finalFps = *f.Int("finalFps", true, -1, 1000);
        return r;
    }
};

// Each reporting address has one vote a day for its model's setting, its latest report's; the
// votes of all days add up in quality_votes, whose median is served. One client thus moves the
// median by at most one vote a day, however often it reports.
void WritePerformance(Db& db, const PerformanceRequest& q, const RequestContext& c) {
    const int64_t gameId = c.gameId, now = c.now, day = now / 86400000;
    // Every report is kept in full, even when the vote below does not change.
    db.Run("INSERT INTO performance_reports (game_id, device_model, device_os, quality_setting, initial_fps, "
           "final_fps, received_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
           {gameId, q.model, q.os, q.quality, q.initialFps, q.finalFps, now});
    // Earlier days' voters are needed no more.
    if (c.state->votersKeptFrom.exchange(day) != day) db.Run("DELETE FROM quality_voters WHERE day < $1", {day});
    // The day's vote belongs to this reduced form of the address, so clients within one IPv6 /64
    // share a single vote per model.
    const std::string voter = VoterOf(c.clientAddress);
    const Rows earlier = db.Run("SELECT quality_setting FROM quality_voters WHERE game_id = $1 AND device_model = $2 AND "
                                "voter = $3 AND day = $4",
                                {gameId, q.model, voter, day});
    // Going from 3 to 5 on one day moves the vote: setting 3 loses one, 5 gains one, and the
    // voter's row now says 5. The first report of a day only adds.
    if (!earlier.empty()) {
        const int64_t was = earlier[0].Int(0);
        // Leaves before the closing insert, which would otherwise count the same vote again.
        if (was == q.quality) return;
        db.Run("UPDATE quality_voters SET quality_setting = $5 WHERE game_id = $1 AND device_model = $2 AND voter = $3 AND day = $4",
               {gameId, q.model, voter, day, q.quality});
        db.Run("UPDATE quality_votes SET reports = reports - 1 WHERE game_id = $1 AND device_model = $2 AND quality_setting = $3",
               {gameId, q.model, was});
        // Drops a setting that has no votes left, so no empty rows stay among the votes.
        db.Run("DELETE FROM quality_votes WHERE game_id = $1 AND device_model = $2 AND quality_setting = $3 AND reports <= 0",
               {gameId, q.model, was});
    } else {
        db.Run("INSERT INTO quality_voters (game_id, device_model, voter, day, quality_setting) VALUES ($1, $2, $3, $4, $5)",
               {gameId, q.model, voter, day, q.quality});
    }
    // Reached by a first vote and by a changed one; the changed one has already been taken off its
    // old setting.
    db.Run("INSERT INTO quality_votes (game_id, device_model, quality_setting, reports) VALUES ($1, $2, $3, 1) "
           "ON CONFLICT (game_id, device_model, quality_setting) DO UPDATE SET reports = quality_votes.reports + 1",
           {gameId, q.model, q.quality});
}

Prepared Performance(const Fields& f, const RequestContext& c) {
    Prepared p = Writes(f, c, &WritePerformance);
    // The model is read from the form again because Writes keeps the request it read inside the
    // closure.
    p.device = "m" + *f.Text("deviceModel", true);
    return p;
}

// Filled by position. The first flag is true for exactly those endpoints whose functions use the
// context's playerId, so a new entry has to match what its function reads.
const Endpoint kEndpoints[] = {
    {"/initialize", false, false, &Initialize},
    {"/updateSession", true, true, &Session},
    {"/updatePlayerPushAttributes", true, false, &PushAttributes},
    {"/updatePlayerAbTestAttributes", true, false, &AbTestAttributes},
    {"/updatePlayerAdvertiserId", true, false, &AdvertiserId},
    {"/updatePlayerProgress", true, true, &Progress},
    {"/performance", false, false, &Performance},
};

} // namespace

// Reduces a client address to the text that counts as one voter. IPv4, and anything that does not
// parse as IPv6, comes back unchanged.
std::string VoterOf(std::string_view address) {
    in6_addr v6{};
    const std::string text(address);
    if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
    char out[INET6_ADDRSTRLEN] = {};
    // An IPv4 address wrapped in IPv6 is unwrapped from its last four bytes, so the client is the
    // same voter whichever way it connected. Zeroing the lower half instead would merge all such
    // clients into one.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return inet_ntop(AF_INET, v6.s6_addr + 12, out, sizeof out) ? out : text;
    // Clears the lower 8 of 16 bytes: a client can usually pick those itself within its network
    // and would gain a new vote with each change.
    std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
    inet_ntop(AF_INET6, &v6, out, sizeof out);
    return std::string(out) + "/64";
}

// Accepts GameStart or L with a level from 1 to 2147483647, each level in one spelling only: L001
// and L1000 pass, while L1, L0001 and L000 do not.
bool IsStepName(std::string_view name) {
    if (name == "GameStart") return true;
    if (name.size() < 4 || name.size() > 11 || name[0] != 'L') return false;
    const std::string_view digits = name.substr(1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    // At least three digits, no padding beyond them, level 1 and up.
    if (digits.size() > 3 && digits[0] == '0') return false;
    if (digits.find_first_not_of('0') == std::string_view::npos) return false;
    // Up to nine digits always fit. Ten digits have the same length as the limit, so comparing
    // them as text gives the numeric order, and L2147483648 is refused.
    return digits.size() < 10 || digits <= "2147483647";
}

// Uses find, so asking about an unknown game creates no entry. False means only that the name is
// not remembered here; the insert in TakeStepNames then decides whether it is new.
bool KnownSteps::Has(int64_t gameId, const std::string& name) const {
    std::lock_guard lock(_mutex);
    auto it = _names.find(gameId);
    return it != _names.end() && it->second.contains(name);
}

// Creates the game's entry on first use; names already there are ignored, so adding an upload's
// whole list again does no harm.
void KnownSteps::Add(int64_t gameId, const std::vector<std::string>& names) {
    std::lock_guard lock(_mutex);
    auto& known = _names[gameId];
    known.insert(names.begin(), names.end());
}

// Matches the whole path exactly and gives null for an unknown one. The pointer leads into the
// static table, so it stays valid and must not be freed.
const Endpoint* FindEndpoint(std::string_view path) {
    for (const Endpoint& e : kEndpoints)
        if (e.path == path) return &e;
    return nullptr;
}

} // namespace Tracker
