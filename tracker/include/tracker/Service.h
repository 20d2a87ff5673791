#pragma once
// The tracker protocol: a router over a table of endpoints, one small unit a path (its typed
// request, its write, its reply). Each request is checked completely (form, key, fields) before
// anything is written; writes go through group commit and are answered once committed.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tracker/Committer.h"
#include "tracker/Games.h"
#include "tracker/RateLimiter.h"

namespace Tracker {

// ServerReturnCode values. The client retries progress uploads while the code is -1, so -1 is
// kept for failures on our side that a later attempt may not meet.
enum ReturnCode : int {
    kOk = 0,
    kRetryLater = -1,
    kBadRequest = 1,
    kWrongKey = 2,
    kUnknownPlayer = 3,
};

struct Reply {
    Reply(unsigned s = 200, std::string b = {}, std::string type = "application/json")
        : status(s), body(std::move(b)), contentType(std::move(type)) {}
    unsigned status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers; // more header fields, in order
};

// Never throws: text that is not UTF-8 is replaced, not refused.
Reply JsonReply(unsigned status, int code, const std::string& error = {});
// What escaped a request's handling (a fault of ours): one line on stderr naming where and what
// (client bytes escaped), and the 500 reply with ServerReturnCode -1 (try again later).
Reply InternalError(std::string_view where, std::exception_ptr error);

struct ServiceLimits {
    size_t maxFieldBytes = 256;           // plain text fields
    size_t maxJsonFieldBytes = 64 * 1024; // "progress", "impressionData"
    size_t maxProgressRecords = 500;
    size_t maxImpressionRecords = 200;
    // Different step names a game may create; uploads with more are refused (code 1) and counted.
    size_t maxStepNames = 1000;
    double ratePerDevice = 10;  // requests a second, 0 = off
    double burstPerDevice = 30;
    // How long the idempotency key of an applied write is kept (it may be kept a little longer).
    int64_t keyRetentionMs = int64_t{7} * 86400000;
};

// What an Idempotency-Key may hold: 1 to 64 letters, digits, '-' or '_'.
bool IsIdempotencyKey(std::string_view key);

struct Prepared;
struct RequestContext;
struct ServiceState;

class Service {
public:
    Service(GameDirectory& games, Committer& writer, ServiceLimits limits = {});
    // `path` is the part after the base path ("/initialize"). `respond` is called exactly once,
    // possibly on another thread. `idempotencyKey` is the request's Idempotency-Key header, if
    // it has one: a session report or progress upload with a key is applied once per player,
    // and a repeat is answered with the first reply (another body under the key: 422, code 1).
    // Other paths ignore it. `clientAddress` is who sent it (a performance report is one vote
    // per address and day).
    void Handle(std::string_view path, std::string_view body, std::function<void(Reply)> respond,
                std::optional<std::string_view> idempotencyKey = std::nullopt, std::string_view clientAddress = {});

private:
    void PruneKeys(int64_t now);
    // Queues a checked request's write (applied once per key when keyed) and answers it after the commit.
    void Commit(Prepared request, const RequestContext& context, std::string order, std::string_view path,
                std::string_view body, std::optional<std::string_view> idempotencyKey, std::function<void(Reply)> respond);

    GameDirectory& _games;
    Committer& _writer;
    const ServiceLimits _limits;
    RateLimiter _perDevice;
    std::shared_ptr<ServiceState> _state;
    // When the next keyed write deletes expired keys (ms since 1970); shared with the writer's
    // callback, which sets it.
    std::shared_ptr<std::atomic<int64_t>> _nextPruneMs = std::make_shared<std::atomic<int64_t>>(0);
};

} // namespace Tracker
