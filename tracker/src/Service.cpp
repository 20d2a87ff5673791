#include "tracker/Service.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "tracker/Form.h"
#include "tracker/Secrets.h"
#include "tracker/Text.h"

namespace Tracker {

namespace {

std::string JsonText(const Json& j) {
    // Text that is not UTF-8 becomes U+FFFD instead of throwing: a reply always goes out.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

Reply JsonReply(unsigned status, int code, const std::string& error) {
    Json body = {{"ServerReturnCode", code}};
    if (!error.empty()) body["error"] = error;
    return {status, JsonText(body), "application/json"};
}

Reply InternalError(std::string_view where, std::exception_ptr error) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "tracker: internal error in %s: %s\n", Printable(where).c_str(), Printable(what, 500).c_str());
    return {500, R"({"ServerReturnCode":-1,"error":"internal error"})", "application/json"};
}

namespace {

struct BadRequest {
    std::string message;
};

std::string CheckedText(std::string_view name, std::string_view value, size_t maxBytes) {
    if (value.size() > maxBytes)
        throw BadRequest{"field \"" + std::string(name) + "\" is longer than " + std::to_string(maxBytes) + " bytes"};
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw BadRequest{"field \"" + std::string(name) + "\" holds a control character"};
    if (!ValidUtf8(value)) throw BadRequest{"field \"" + std::string(name) + "\" is not UTF-8 text"};
    return std::string(value);
}

class Fields {
public:
    Fields(const Form& form, const ServiceLimits& limits) : _form(form), _limits(limits) {}

    std::optional<std::string> Text(const char* name, bool required, size_t maxBytes = 0) const {
        const std::string* v = _form.Find(name);
        if (!v) {
            if (required) throw BadRequest{std::string("field \"") + name + "\" is missing"};
            return std::nullopt;
        }
        return CheckedText(name, *v, maxBytes ? maxBytes : _limits.maxFieldBytes);
    }

    std::optional<int64_t> Int(const char* name, bool required, int64_t min, int64_t max) const {
        const std::string* v = _form.Find(name);
        if (!v) {
            if (required) throw BadRequest{std::string("field \"") + name + "\" is missing"};
            return std::nullopt;
        }
        int64_t out = 0;
        const char* end = v->data() + v->size();
        auto [ptr, ec] = std::from_chars(v->data(), end, out);
        if (v->empty() || ec != std::errc() || ptr != end)
            throw BadRequest{std::string("field \"") + name + "\" is not a whole number"};
        if (out < min || out > max)
            throw BadRequest{std::string("field \"") + name + "\" is out of range " + std::to_string(min) + ".." +
                             std::to_string(max)};
        return out;
    }

    Json JsonValue(const char* name, bool required) const {
        const std::string* v = _form.Find(name);
        if (!v) {
            if (required) throw BadRequest{std::string("field \"") + name + "\" is missing"};
            return nullptr;
        }
        if (v->size() > _limits.maxJsonFieldBytes)
            throw BadRequest{std::string("field \"") + name + "\" is longer than " + std::to_string(_limits.maxJsonFieldBytes) +
                             " bytes"};
        Json j = Json::parse(*v, nullptr, false);
        if (j.is_discarded()) throw BadRequest{std::string("field \"") + name + "\" is not valid JSON"};
        return j;
    }

private:
    const Form& _form;
    const ServiceLimits& _limits;
};

// Members of JSON records.
int64_t JsonInt(const Json& o, const char* field, const char* what, int64_t min, int64_t max) {
    auto it = o.find(field);
    if (it == o.end() || !it->is_number_integer())
        throw BadRequest{std::string(what) + ": \"" + field + "\" must be a whole number"};
    const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : it->get<int64_t>();
    if (v < min || v > max)
        throw BadRequest{std::string(what) + ": \"" + field + "\" is out of range " + std::to_string(min) + ".." + std::to_string(max)};
    return v;
}

Value JsonOptionalText(const Json& o, const char* field, const char* what, size_t maxBytes) {
    auto it = o.find(field);
    if (it == o.end() || it->is_null()) return std::monostate{};
    if (!it->is_string()) throw BadRequest{std::string(what) + ": \"" + field + "\" must be a string"};
    return CheckedText(field, it->get_ref<const std::string&>(), maxBytes);
}

Value Opt(const std::optional<std::string>& v) { return v ? Value(*v) : Value(std::monostate{}); }
Value Opt(const std::optional<int64_t>& v) { return v ? Value(*v) : Value(std::monostate{}); }

enum class Path { Initialize, Session, Push, AbTest, Advertiser, Progress, Performance };

std::optional<Path> Route(std::string_view path) {
    if (path == "/initialize") return Path::Initialize;
    if (path == "/updateSession") return Path::Session;
    if (path == "/updatePlayerPushAttributes") return Path::Push;
    if (path == "/updatePlayerAbTestAttributes") return Path::AbTest;
    if (path == "/updatePlayerAdvertiserId") return Path::Advertiser;
    if (path == "/updatePlayerProgress") return Path::Progress;
    if (path == "/performance") return Path::Performance;
    return std::nullopt;
}

constexpr int64_t kMaxId = (int64_t{1} << 53); // ids stay exact in every JSON reader
constexpr int64_t kMaxInt32 = 2147483647;

const char* kRetry = "storage unavailable, try again later";

// A write whose outcome (found the player or not) is read after the commit.
struct Outcome {
    bool unknownPlayer = false;
    std::optional<Reply> repeat; // the key was used before: the answer instead of the write's own
};

// A keyed write's claim on its key, recorded in the write's own transaction.
struct KeyClaim {
    int64_t gameId = 0, playerId = 0;
    std::string key, path, bodyHash;
    Reply reply; // what the write answers when it is applied
    int64_t at = 0;
};

// `apply` wrapped so that it runs only for the first request with the claim's key: a repeat
// finds the row the first one wrote (on PostgreSQL a concurrent first one is waited for) and is
// answered from it. Keys are kept only for known players, whose writes are applied.
Committer::Work Once(Committer::Work apply, KeyClaim claim, std::shared_ptr<Outcome> outcome) {
    return [apply = std::move(apply), claim = std::move(claim), outcome](Db& db) {
        outcome->unknownPlayer = false;
        outcome->repeat.reset();
        const Rows claimed = db.Run(
            "INSERT INTO applied_requests (player_id, idempotency_key, path, body_hash, status, reply, created_at) "
            "SELECT CAST($1 AS BIGINT), CAST($2 AS TEXT), CAST($3 AS TEXT), CAST($4 AS TEXT), CAST($5 AS INTEGER), "
            "CAST($6 AS TEXT), CAST($7 AS BIGINT) "
            "WHERE EXISTS (SELECT 1 FROM players WHERE id = CAST($1 AS BIGINT) AND game_id = CAST($8 AS BIGINT)) "
            "ON CONFLICT (player_id, idempotency_key) DO NOTHING RETURNING player_id",
            {claim.playerId, claim.key, claim.path, claim.bodyHash, int64_t{claim.reply.status}, claim.reply.body, claim.at,
             claim.gameId});
        if (!claimed.empty()) {
            apply(db);
            // The player went between the two statements (PostgreSQL reads each anew): no key.
            if (outcome->unknownPlayer)
                db.Run("DELETE FROM applied_requests WHERE player_id = $1 AND idempotency_key = $2", {claim.playerId, claim.key});
            return;
        }
        const Rows earlier = db.Run("SELECT a.path, a.body_hash, a.status, a.reply FROM applied_requests a "
                                    "JOIN players p ON p.id = a.player_id "
                                    "WHERE a.player_id = $1 AND a.idempotency_key = $2 AND p.game_id = $3",
                                    {claim.playerId, claim.key, claim.gameId});
        if (earlier.empty()) {
            outcome->unknownPlayer = true;
        } else if (earlier[0].Text(0) != claim.path || earlier[0].Text(1) != claim.bodyHash) {
            outcome->repeat = JsonReply(422, kBadRequest, "the Idempotency-Key was used before with another request");
        } else {
            outcome->repeat = Reply{static_cast<unsigned>(earlier[0].Int(2)), earlier[0].Text(3), "application/json"};
        }
    };
}

// Expired keys go a bounded number at a time, so no write waits long behind the deletion.
constexpr size_t kPruneBatch = 1000;
constexpr int64_t kPruneEveryMs = 60000;

} // namespace

bool IsIdempotencyKey(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    for (const char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

Service::Service(GameDirectory& games, Committer& writer, ServiceLimits limits)
    : _games(games), _writer(writer), _limits(limits), _perDevice(limits.ratePerDevice, limits.burstPerDevice) {}

void Service::PruneKeys(int64_t now) {
    int64_t due = _nextPruneMs->load();
    // One deletion at a time: the one that wins the exchange queues it.
    if (now < due || !_nextPruneMs->compare_exchange_strong(due, now + kPruneEveryMs)) return;
    const int64_t before = now - _limits.keyRetentionMs;
    auto deleted = std::make_shared<size_t>(0);
    auto next = _nextPruneMs;
    const bool queued = _writer.Submit(
        "",
        [before, deleted](Db& db) {
            *deleted = db.Run("DELETE FROM applied_requests WHERE (player_id, idempotency_key) IN (SELECT player_id, "
                              "idempotency_key FROM applied_requests WHERE created_at < $1 LIMIT $2) RETURNING 1",
                              {before, static_cast<int64_t>(kPruneBatch)})
                           .size();
        },
        [deleted, next](bool committed) {
            // A full batch leaves more: the next keyed write goes on with it.
            if (committed && *deleted == kPruneBatch) *next = 0;
        });
    if (!queued) *next = 0;
}

void Service::Handle(std::string_view pathText, std::string_view body, std::function<void(Reply)> respond,
                     std::optional<std::string_view> idempotencyKey) {
    const auto path = Route(pathText);
    if (!path) return respond(JsonReply(404, kBadRequest, "no such path"));
    try {
        const bool keyed = idempotencyKey && (*path == Path::Session || *path == Path::Progress);
        if (keyed && !IsIdempotencyKey(*idempotencyKey))
            throw BadRequest{"header \"Idempotency-Key\" must be 1 to 64 letters, digits, '-' or '_'"};
        std::string error;
        const auto form = Form::Parse(body, FormLimits{}, error);
        if (!form) throw BadRequest{error};
        const Fields f(*form, _limits);
        const std::string version = *f.Text("clientApiVersion", true, 16);
        if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos)
            throw BadRequest{"field \"clientApiVersion\" is not a version number"};
        const std::string secret = *f.Text("secretKey", true, 128);
        const int64_t gameId = *f.Int("gameId", true, 1, kMaxId);
        const auto game = _games.Find(gameId);
        if (!game || !KeyMatches(secret, game->key)) return respond(JsonReply(403, kWrongKey, "unknown game or wrong secret key"));

        const bool hasPlayer = *path != Path::Initialize && *path != Path::Performance;
        const int64_t playerId = hasPlayer ? *f.Int("playerId", true, 1, kMaxId) : 0;

        // Everything below is checked before the rate limit counts the request, so a client
        // that sends rubbish learns so rather than being throttled.
        std::string deviceKey = std::to_string(gameId) + (hasPlayer ? ":p" + std::to_string(playerId) : ":");
        Committer::Work work;
        std::function<Reply()> success = [] { return JsonReply(200, kOk); };
        auto outcome = std::make_shared<Outcome>();
        const int64_t now = NowMs();

        switch (*path) {
        case Path::Initialize: {
            const std::string deviceId = *f.Text("deviceId", true, 128);
            if (deviceId.empty()) throw BadRequest{"field \"deviceId\" is empty"};
            deviceKey += "d" + deviceId;
            const auto platform = f.Int("platform", false, -kMaxInt32, kMaxInt32);
            const auto environment = f.Int("environment", false, -kMaxInt32, kMaxInt32);
            const auto userAge = f.Int("userAge", false, 0, kMaxInt32);
            const auto lang = f.Text("lang", false), model = f.Text("deviceModel", false), os = f.Text("deviceOs", false),
                       clientVersion = f.Text("clientVersion", false, 32), advertiser = f.Text("advertiserId", false, 128),
                       refSource = f.Text("refSource", false), adjustId = f.Text("adjustId", false);
            struct Result {
                int64_t playerId = 0;
                std::optional<int> quality;
                const AbGroup* group = nullptr;
            };
            auto result = std::make_shared<Result>();
            work = [=](Db& db) {
                *result = {};
                // A returning device is an UPDATE; only a new one INSERTs (an upsert would use up
                // an id from PostgreSQL's sequence on every start).
                Rows r = db.Run(
                    "UPDATE players SET last_seen = $3, starts = starts + 1, platform = $4, environment = $5, user_age = $6, "
                    "lang = $7, device_model = $8, device_os = $9, client_version = $10, ref_source = $11, adjust_id = $12, "
                    "advertiser_id = COALESCE($13, advertiser_id) WHERE game_id = $1 AND device_id = $2 "
                    "RETURNING id, ab_test_id, ab_test_group",
                    {gameId, deviceId, now, Opt(platform), Opt(environment), Opt(userAge), Opt(lang), Opt(model), Opt(os),
                     Opt(clientVersion), Opt(refSource), Opt(adjustId), Opt(advertiser)});
                if (r.empty())
                    r = db.Run(
                        "INSERT INTO players (game_id, device_id, created_at, last_seen, starts, platform, environment, user_age, "
                        "lang, device_model, device_os, client_version, ref_source, adjust_id, advertiser_id) "
                        "VALUES ($1, $2, $3, $3, 1, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) "
                        "ON CONFLICT (game_id, device_id) DO UPDATE SET last_seen = excluded.last_seen, starts = players.starts + 1, "
                        "advertiser_id = COALESCE(excluded.advertiser_id, players.advertiser_id) "
                        "RETURNING id, ab_test_id, ab_test_group",
                        {gameId, deviceId, now, Opt(platform), Opt(environment), Opt(userAge), Opt(lang), Opt(model), Opt(os),
                         Opt(clientVersion), Opt(refSource), Opt(adjustId), Opt(advertiser)});
                result->playerId = r.at(0).Int(0);
                if (game->activeTest) {
                    result->group = &AssignGroup(*game->activeTest, result->playerId);
                    if (r[0].Int(1) != game->activeTest->id || r[0].Int(2) != result->group->group)
                        db.Run("UPDATE players SET ab_test_id = $1, ab_test_group = $2 WHERE id = $3",
                               {game->activeTest->id, int64_t{result->group->group}, result->playerId});
                }
                db.Run("INSERT INTO player_days (player_id, game_id, day) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                       {result->playerId, gameId, now / 86400000});
                if (model) {
                    // The median of what devices of this model settled on.
                    Rows votes = db.Run("SELECT quality_setting, reports FROM quality_votes WHERE game_id = $1 AND "
                                        "device_model = $2 ORDER BY quality_setting",
                                        {gameId, *model});
                    int64_t total = 0, seen = 0;
                    for (const Row& v : votes) total += v.Int(1);
                    for (const Row& v : votes) {
                        seen += v.Int(1);
                        if (total > 0 && seen * 2 >= total) {
                            result->quality = static_cast<int>(v.Int(0));
                            break;
                        }
                    }
                }
            };
            success = [=] {
                Json gameSettings = game->gameSettings, settings = game->settings;
                Json reply = {{"ServerReturnCode", kOk}, {"playerId", result->playerId}};
                if (result->group) {
                    gameSettings = Merged(gameSettings, result->group->gameSettings);
                    settings = Merged(settings, result->group->settings);
                    reply["abTestId"] = game->activeTest->id;
                    reply["abTestGroup"] = result->group->group;
                }
                reply["gameSettings"] = JsonText(gameSettings);
                reply["settings"] = JsonText(settings);
                reply["serverTime"] = NowMs();
                if (result->quality) reply["qualitySetting"] = *result->quality;
                return Reply{200, JsonText(reply), "application/json"};
            };
            break;
        }
        case Path::Session: {
            const int64_t duration = *f.Int("duration", true, 0, 7 * 86400);
            const auto rewarded = f.Int("rewardedWatched", false, 0, 1000000);
            const auto interstitial = f.Int("interstitialWatched", false, 0, 1000000);
            const auto banner = f.Int("bannerWatched", false, 0, 1000000);
            const Json impressions = f.JsonValue("impressionData", false);
            std::vector<std::vector<Value>> records;
            if (!impressions.is_null()) {
                const char* what = "impressionData";
                if (!impressions.is_object()) throw BadRequest{"field \"impressionData\" must be a JSON object"};
                auto list = impressions.find("impressionDataList");
                if (list == impressions.end() || !list->is_array())
                    throw BadRequest{"impressionData: \"impressionDataList\" must be an array"};
                if (list->size() > _limits.maxImpressionRecords) throw BadRequest{"impressionData: too many records"};
                for (const Json& rec : *list) {
                    if (!rec.is_object()) throw BadRequest{"impressionData: every record must be an object"};
                    auto r = rec.find("r");
                    double revenue = 0;
                    if (r != rec.end() && !r->is_null()) {
                        if (!r->is_number() || !std::isfinite(r->get<double>()) || r->get<double>() < 0 || r->get<double>() > 1e9)
                            throw BadRequest{"impressionData: \"r\" must be a number from 0 to 1e9"};
                        revenue = r->get<double>();
                    }
                    records.push_back({JsonOptionalText(rec, "n", what, 128), JsonOptionalText(rec, "g", what, 128),
                                       JsonOptionalText(rec, "f", what, 128), JsonInt(rec, "c", what, 0, 1000000), revenue,
                                       JsonOptionalText(rec, "v", what, 64)});
                }
            }
            work = [=](Db& db) {
                outcome->unknownPlayer = false;
                Rows r = db.Run("INSERT INTO sessions (game_id, player_id, received_at, duration, rewarded, interstitial, banner) "
                                "SELECT CAST($1 AS BIGINT), CAST($2 AS BIGINT), CAST($3 AS BIGINT), CAST($4 AS BIGINT), "
                                "CAST($5 AS INTEGER), CAST($6 AS INTEGER), CAST($7 AS INTEGER) "
                                "WHERE EXISTS (SELECT 1 FROM players WHERE id = CAST($2 AS BIGINT) AND game_id = CAST($1 AS BIGINT)) "
                                "RETURNING id",
                                {gameId, playerId, now, duration, Opt(rewarded), Opt(interstitial), Opt(banner)});
                if (r.empty()) {
                    outcome->unknownPlayer = true;
                    return;
                }
                for (const auto& rec : records) {
                    std::vector<Value> params = {r[0].Int(0), playerId};
                    params.insert(params.end(), rec.begin(), rec.end());
                    db.Run("INSERT INTO impressions (session_id, player_id, network, group_type, format, watch_count, revenue, "
                           "sdk_version) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                           params);
                }
            };
            break;
        }
        case Path::Push:
        case Path::AbTest:
        case Path::Advertiser: {
            std::string sql;
            std::vector<Value> params;
            if (*path == Path::Push) {
                sql = "UPDATE players SET push_token = $1 WHERE id = $2 AND game_id = $3 RETURNING id";
                const std::string token = *f.Text("pushToken", true, 4096);
                if (token.empty()) throw BadRequest{"field \"pushToken\" is empty"};
                params = {token};
            } else if (*path == Path::AbTest) {
                sql = "UPDATE players SET reported_ab_test_id = $1, reported_ab_test_group = $2 WHERE id = $3 AND game_id = $4 "
                      "RETURNING id";
                params = {*f.Int("abTestId", true, -kMaxInt32, kMaxInt32), *f.Int("abTestGroup", true, -kMaxInt32, kMaxInt32)};
            } else {
                sql = "UPDATE players SET advertiser_id = $1 WHERE id = $2 AND game_id = $3 RETURNING id";
                const std::string advertiser = *f.Text("advertiserId", true, 128);
                if (advertiser.empty()) throw BadRequest{"field \"advertiserId\" is empty"};
                params = {advertiser};
            }
            params.push_back(playerId);
            params.push_back(gameId);
            work = [=](Db& db) { outcome->unknownPlayer = db.Run(sql, params).empty(); };
            break;
        }
        case Path::Progress: {
            const Json progress = f.JsonValue("progress", true);
            const char* what = "progress";
            if (!progress.is_array()) throw BadRequest{"field \"progress\" must be a JSON array"};
            if (progress.size() > _limits.maxProgressRecords) throw BadRequest{"progress: too many records"};
            std::vector<std::vector<Value>> records;
            for (const Json& rec : progress) {
                if (!rec.is_object()) throw BadRequest{"progress: every record must be an object"};
                auto name = rec.find("stepName");
                if (name == rec.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
                    throw BadRequest{"progress: \"stepName\" must be a non-empty string"};
                records.push_back({gameId, playerId, CheckedText("stepName", name->get_ref<const std::string&>(), 64),
                                   JsonInt(rec, "status", what, 0, 1), JsonInt(rec, "stepCount", what, 1, 1000000),
                                   JsonInt(rec, "stepDuration", what, 0, 1000000000)});
            }
            // Rows locked in one order everywhere (see Committer::Submit).
            std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
                return std::tie(std::get<std::string>(a[2]), std::get<int64_t>(a[3])) <
                       std::tie(std::get<std::string>(b[2]), std::get<int64_t>(b[3]));
            });
            work = [=](Db& db) {
                // A keyed upload's claim on its key has found the player already.
                outcome->unknownPlayer =
                    !keyed && db.Run("SELECT 1 FROM players WHERE id = $1 AND game_id = $2", {playerId, gameId}).empty();
                if (outcome->unknownPlayer) return;
                for (const auto& rec : records)
                    db.Run("INSERT INTO progress (game_id, player_id, step_name, status, step_count, step_duration) "
                           "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (player_id, step_name, status) DO UPDATE SET "
                           "step_count = progress.step_count + excluded.step_count, "
                           "step_duration = progress.step_duration + excluded.step_duration",
                           rec);
            };
            break;
        }
        case Path::Performance: {
            const std::string model = *f.Text("deviceModel", true), os = *f.Text("deviceOs", true);
            deviceKey += "m" + model;
            const int64_t quality = *f.Int("qualitySetting", true, 1, 10);
            const int64_t initialFps = *f.Int("initialFps", true, -1, 1000);
            const int64_t finalFps = *f.Int("finalFps", true, -1, 1000);
            work = [=](Db& db) {
                db.Run("INSERT INTO performance_reports (game_id, device_model, device_os, quality_setting, initial_fps, "
                       "final_fps, received_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
                       {gameId, model, os, quality, initialFps, finalFps, now});
                db.Run("INSERT INTO quality_votes (game_id, device_model, quality_setting, reports) VALUES ($1, $2, $3, 1) "
                       "ON CONFLICT (game_id, device_model, quality_setting) DO UPDATE SET reports = quality_votes.reports + 1",
                       {gameId, model, quality});
            };
            break;
        }
        }

        if (!_perDevice.Allow(deviceKey)) return respond(JsonReply(429, kRetryLater, "too many requests from this device"));
        // A player's keyed writes claim their keys in one order in every process.
        std::string order = deviceKey;
        if (keyed) {
            PruneKeys(now);
            order += "\n" + std::string(*idempotencyKey);
            work = Once(std::move(work),
                        {gameId, playerId, std::string(*idempotencyKey), std::string(pathText), Sha256Hex(body), success(), now},
                        outcome);
        }
        auto shared = std::make_shared<std::function<void(Reply)>>(std::move(respond));
        const std::string where(pathText);
        const bool queued = _writer.Submit(std::move(order), std::move(work), [shared, outcome, success, where](bool committed) {
            if (!committed) return (*shared)(JsonReply(503, kRetryLater, kRetry));
            if (outcome->repeat) return (*shared)(*outcome->repeat);
            if (outcome->unknownPlayer) return (*shared)(JsonReply(403, kUnknownPlayer, "unknown player"));
            // This runs on the writer's thread, beyond the session's catch: a failure is answered here.
            Reply reply;
            try {
                reply = success();
            } catch (...) {
                reply = InternalError(where, std::current_exception());
            }
            (*shared)(std::move(reply));
        });
        if (!queued) (*shared)(JsonReply(503, kRetryLater, "server busy, try again later"));
    } catch (const BadRequest& e) {
        respond(JsonReply(400, kBadRequest, e.message));
    }
}

} // namespace Tracker
