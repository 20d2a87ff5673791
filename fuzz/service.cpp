// The protocol's handlers on any request, against a real database (an SQLite file in memory,
// /dev/shm where there is one) holding a game with an A/B test and a player.
//
// The input: byte 0 picks the path (its value mod 8: the seven paths of the protocol, then one
// that is none), byte 1 what goes before the rest (bit 0: the game's version, key and id, so that
// the rest reaches the handlers; bit 1: the player's id), and the rest is the form. The seeds
// use the digits '0'-'7' and '0'-'3' for them, so that they read as text.
//
// Every request is answered exactly once, with a status the protocol has (never 500: that is a
// fault of ours), a JSON object carrying a whole-number ServerReturnCode (0 exactly with 200) and
// error texts of printable ASCII.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>

#include "FuzzCheck.h"
#include "tracker/Committer.h"
#include "tracker/Games.h"
#include "tracker/Service.h"
#include "tracker/Text.h"

namespace {

const std::array<const char*, 8> kPaths = {"/initialize", "/updateSession", "/updatePlayerPushAttributes",
                                           "/updatePlayerAbTestAttributes", "/updatePlayerAdvertiserId",
                                           "/updatePlayerProgress", "/performance", "/updateEverything"};

struct World {
    std::string dir;
    std::unique_ptr<Tracker::GameDirectory> games;
    std::unique_ptr<Tracker::Committer> writer;
    std::unique_ptr<Tracker::Service> service;
    std::string credentials; // "clientApiVersion=...&secretKey=...&gameId=...&"
    std::string player;      // "playerId=...&"

    World() {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "roofshot-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()), pattern);
        dir = pattern;
        const std::string url = dir + "/tracker.db";
        auto open = [url] { return Tracker::OpenDb(url); };
        auto db = open();
        Tracker::Migrate(*db);
        const auto game = Tracker::AddGame(*db, "Roofshot", Tracker::Json::object(), {{"difficulty", 3}});
        const int64_t test = Tracker::AddAbTest(*db, game.id, "speed", {1, 2});
        Tracker::SetAbGroupSettings(*db, test, 2, Tracker::Json{{"appStoreId", "B"}}, Tracker::Json{{"difficulty", 5}});
        games = std::make_unique<Tracker::GameDirectory>(open, std::chrono::hours(1));
        writer = std::make_unique<Tracker::Committer>(open);
        Tracker::ServiceLimits limits;
        limits.ratePerDevice = 0; // the same input, the same answer
        service = std::make_unique<Tracker::Service>(*games, *writer, limits);
        credentials = "clientApiVersion=1.1&secretKey=" + game.secretKey + "&gameId=" + std::to_string(game.id) + "&";
        const Tracker::Reply first = Ask("/initialize", credentials + "deviceId=fuzz-device&deviceModel=Pixel+7");
        const auto reply = Tracker::Json::parse(first.body);
        FUZZ_CHECK(first.status == 200, first.body);
        player = "playerId=" + std::to_string(reply["playerId"].get<int64_t>()) + "&";
        std::atexit([] { std::filesystem::remove_all(TheWorld().dir); });
    }

    Tracker::Reply Ask(std::string_view path, const std::string& body) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto answer = std::make_shared<std::promise<Tracker::Reply>>();
        auto reply = answer->get_future();
        service->Handle(path, body, [calls, answer](Tracker::Reply r) {
            FUZZ_CHECK(calls->fetch_add(1) == 0, "answered twice");
            answer->set_value(std::move(r));
        });
        return reply.get(); // a request never answered hangs here, and libFuzzer's -timeout reports it
    }

    static World& TheWorld() {
        static World* world = new World; // kept to the end: the writer's thread runs until exit
        return *world;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = World::TheWorld();
    if (size < 2) return -1; // not kept in the corpus
    const char* path = kPaths[data[0] % kPaths.size()];
    std::string body;
    if (data[1] & 1) body += world.credentials;
    if (data[1] & 2) body += world.player;
    body.append(reinterpret_cast<const char*>(data) + 2, size - 2);

    const Tracker::Reply reply = world.Ask(path, body);
    const std::string shown = std::string(path) + " " + Tracker::Printable(body) + " -> " + std::to_string(reply.status) + " " +
                              Tracker::Printable(reply.body);
    static const std::array<unsigned, 6> statuses = {200, 400, 403, 404, 429, 503};
    FUZZ_CHECK(std::find(statuses.begin(), statuses.end(), reply.status) != statuses.end(), shown);
    FUZZ_CHECK(reply.contentType == "application/json", shown);
    const auto json = Tracker::Json::parse(reply.body, nullptr, false);
    FUZZ_CHECK(json.is_object() && json.contains("ServerReturnCode") && json["ServerReturnCode"].is_number_integer(), shown);
    FUZZ_CHECK((json["ServerReturnCode"] == 0) == (reply.status == 200), shown);
    if (json.contains("error")) FUZZ_CHECK(json["error"].is_string() && Fuzz::PlainAscii(json["error"].get<std::string>()), shown);
    return 0;
}
