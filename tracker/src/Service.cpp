#include "tracker/Service.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "Endpoints.h"
#include "RequestFields.h"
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

const char* kRetry = "storage unavailable, try again later";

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
        outcome->refusal.reset();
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
            // The player went between the two statements (PostgreSQL reads each anew), or the
            // write was refused: no key, so a repeat is judged anew.
            if (outcome->unknownPlayer || outcome->refusal)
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
    : _games(games), _writer(writer), _limits(limits), _perDevice(limits.ratePerDevice, limits.burstPerDevice),
      _state(std::make_shared<ServiceState>()) {}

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
                     std::optional<std::string_view> idempotencyKey, std::string_view clientAddress) {
    const Endpoint* endpoint = FindEndpoint(pathText);
    if (!endpoint) return respond(JsonReply(404, kBadRequest, "no such path"));
    try {
        const bool keyed = idempotencyKey && endpoint->keyed;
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
        RequestContext context;
        context.gameId = *f.Int("gameId", true, 1, kMaxId);
        context.game = _games.Find(context.gameId);
        if (!context.game || !KeyMatches(secret, context.game->key))
            return respond(JsonReply(403, kWrongKey, "unknown game or wrong secret key"));
        context.playerId = endpoint->forPlayer ? *f.Int("playerId", true, 1, kMaxId) : 0;
        context.now = NowMs();
        context.keyed = keyed;
        context.outcome = std::make_shared<Outcome>();
        context.state = _state;
        context.clientAddress = std::string(clientAddress);
        context.maxStepNames = _limits.maxStepNames;

        // Everything is checked before the rate limit counts the request, so a client that
        // sends rubbish learns so rather than being throttled.
        Prepared request = endpoint->prepare(f, context);
        const std::string deviceKey = std::to_string(context.gameId) +
                                      (endpoint->forPlayer ? ":p" + std::to_string(context.playerId) : ":") + request.device;
        if (!_perDevice.Allow(deviceKey)) return respond(JsonReply(429, kRetryLater, "too many requests from this device"));
        Commit(std::move(request), context, deviceKey, pathText, body, idempotencyKey, std::move(respond));
    } catch (const BadRequest& e) {
        respond(JsonReply(400, kBadRequest, e.message));
    }
}

void Service::Commit(Prepared request, const RequestContext& context, std::string order, std::string_view path,
                     std::string_view body, std::optional<std::string_view> idempotencyKey, std::function<void(Reply)> respond) {
    Committer::Work work = std::move(request.work);
    auto outcome = context.outcome;
    // A player's keyed writes claim their keys in one order in every process.
    if (context.keyed) {
        PruneKeys(context.now);
        order += "\n" + std::string(*idempotencyKey);
        work = Once(std::move(work),
                    {context.gameId, context.playerId, std::string(*idempotencyKey), std::string(path), Sha256Hex(body),
                     request.reply(), context.now},
                    outcome);
    }
    auto shared = std::make_shared<std::function<void(Reply)>>(std::move(respond));
    const std::string where(path);
    const bool queued =
        _writer.Submit(std::move(order), std::move(work),
                       [shared, outcome, success = std::move(request.reply), applied = std::move(request.applied), where](bool committed) {
            if (!committed) return (*shared)(JsonReply(503, kRetryLater, kRetry));
            if (outcome->repeat) return (*shared)(*outcome->repeat);
            if (outcome->unknownPlayer) return (*shared)(JsonReply(403, kUnknownPlayer, "unknown player"));
            if (outcome->refusal) return (*shared)(*outcome->refusal);
            // This runs on the writer's thread, beyond the session's catch: a failure is answered here.
            Reply reply;
            try {
                applied();
                reply = success();
            } catch (...) {
                reply = InternalError(where, std::current_exception());
            }
            (*shared)(std::move(reply));
        });
    if (!queued) (*shared)(JsonReply(503, kRetryLater, "server busy, try again later"));
}

} // namespace Tracker
