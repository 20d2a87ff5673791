#pragma once
// The protocol's endpoints, one small unit each: it reads its fields into a typed request, says
// what it writes in the group commit and builds its reply once that committed. The service's
// router finds a path's unit in the table and does what every path shares (common fields, key,
// rate limit, idempotency, the commit). Private to the tracker's sources.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RequestFields.h"
#include "tracker/Committer.h"
#include "tracker/Games.h"
#include "tracker/Service.h"

namespace Tracker {

// A write's outcome, read after the commit.
struct Outcome {
    bool unknownPlayer = false;
    std::optional<Reply> repeat; // the key was used before: the answer instead of the write's own
    std::optional<Reply> refusal; // the write found the request unacceptable and wrote nothing of it
};

// The step names of each game that this process saw committed, so a known name costs no
// statement. Bounded by the games' caps on step names.
class KnownSteps {
public:
    bool Has(int64_t gameId, const std::string& name) const;
    void Add(int64_t gameId, const std::vector<std::string>& names);

private:
    mutable std::mutex _mutex;
    std::unordered_map<int64_t, std::unordered_set<std::string>> _names;
};

// What the endpoints keep between requests, for the service's life.
struct ServiceState {
    KnownSteps steps;
    std::atomic<int64_t> votersKeptFrom{0}; // quality_voters holds no day before this one
};

// Who a performance report's vote is from: the client's address, an IPv6 address by its /64
// (one network: a device may take any address in it).
std::string VoterOf(std::string_view address);

// A step name as games report them: "GameStart", or "L" and the level (1 and up) with at least
// three digits ("L001", "L012", "L1000").
bool IsStepName(std::string_view name);

// What the router checked before a path's own fields.
struct RequestContext {
    std::shared_ptr<const Game> game;
    int64_t gameId = 0;
    int64_t playerId = 0; // 0 on paths without a player
    int64_t now = 0;      // ms since 1970
    bool keyed = false;   // the write runs once per Idempotency-Key, whose claim found the player
    std::string clientAddress;
    std::shared_ptr<Outcome> outcome;
    std::shared_ptr<ServiceState> state;
    size_t maxStepNames = 0;
};

// A path's request, read and ready to go.
struct Prepared {
    std::string device;    // what tells one device from another besides game and player (rate limit)
    Committer::Work work;  // runs in the writer's transaction
    std::function<Reply()> reply = [] { return JsonReply(200, kOk); }; // after the commit
    std::function<void()> applied = [] {}; // after the commit, when the write took effect
};

struct Endpoint {
    std::string_view path;
    bool forPlayer; // the form carries "playerId"
    bool keyed;     // an Idempotency-Key makes it apply once
    Prepared (*prepare)(const Fields& fields, const RequestContext& context);
};

// The endpoint serving `path` (the part after the base path), or none.
const Endpoint* FindEndpoint(std::string_view path);

} // namespace Tracker
