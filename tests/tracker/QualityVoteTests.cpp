// The quality setting served to a device model is the median of votes, one per reporting address
// and day: a client that reports again and again still has one vote.
#include "TrackerTestSupport.h"
#include "tracker/Games.h"
#include "tracker/Stats.h"

using namespace TrackerTest;

namespace {

class QualityVotes : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        TRACKER_REQUIRE_BACKEND(GetParam());
        auto made = NewGameDatabase(dir.Path(), GetParam());
        url = made.url;
        db = std::move(made.db);
        const auto game = made.game;
        Tracker::ServerOptions o;
        o.db = url;
        o.ratePerAddress = 0;
        o.ratePerDevice = 0;
        o.trustForwardedFor = true; // the reporting address comes from the test, as from nginx
        server = std::make_unique<TestServer>(o);
        client = {server->port(), game.id, game.secretKey};
    }
    // A report of `quality` for the model "Pixel 7" from `address`.
    void Report(const std::string& address, int quality) {
        Fields f = client.Common();
        for (const auto& field : Fields{{"deviceModel", "Pixel 7"}, {"deviceOs", "Android OS 13"}, {"qualitySetting", std::to_string(quality)},
                                        {"initialFps", "30"}, {"finalFps", "40"}})
            f.push_back(field);
        const HttpReply r = Request(client.port, "POST", "/tracker/performance",
                                    {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Forwarded-For", address}}, FormOf(f));
        ASSERT_EQ(r.json["ServerReturnCode"], 0) << r.body;
    }
    Json Served() { return client.Initialize("device-a", {{"deviceModel", "Pixel 7"}}).json["qualitySetting"]; }
    Json ModelStats() { return Tracker::GameStats(*db, *Tracker::FindGame(*db, "Roofshot"))["quality_settings"].at(0); }

    TestSupport::TempDir dir{"tracker-test"};
    std::string url;
    std::unique_ptr<Tracker::Db> db;
    std::unique_ptr<TestServer> server;
    Client client{};
};

TEST_P(QualityVotes, OneAddressReportingOftenHasOneVote) {
    for (const char* address : {"198.51.100.1", "198.51.100.2", "198.51.100.3"}) Report(address, 8);
    for (int i = 0; i < 50; ++i) Report("203.0.113.9", 1);
    EXPECT_EQ(Served(), 8);
    Json model = ModelStats();
    EXPECT_EQ(model["votes"], 4);
    EXPECT_EQ(model["reports"], 53);
    EXPECT_EQ(model["quality_setting"], 8);

    // Its latest report of the day is its vote: the flood moves it, never adds to it.
    for (int q : {2, 3, 9, 2}) Report("203.0.113.9", q);
    model = ModelStats();
    EXPECT_EQ(model["votes"], 4);
    EXPECT_EQ(Served(), 8);
    // Three new voters for 2 outweigh the three for 8, vote by vote.
    for (const char* address : {"192.0.2.1", "192.0.2.2", "192.0.2.3"}) Report(address, 2);
    EXPECT_EQ(Served(), 2);
    EXPECT_EQ(ModelStats()["votes"], 7);
}

TEST_P(QualityVotes, AnIpv6NetworkVotesOnceAndIpv4InIpv6IsItsIpv4Address) {
    Report("2001:db8:1:2::8", 8);
    for (int i = 0; i < 5; ++i) Report("2001:db8:5:6:" + std::to_string(i) + "::1", 3); // one /64, five addresses
    Report("2001:db8:7::1", 8);
    EXPECT_EQ(ModelStats()["votes"], 3);
    EXPECT_EQ(Served(), 8);
    Report("::ffff:192.0.2.10", 3);
    Report("192.0.2.10", 3); // the same address
    Report("::ffff:192.0.2.11", 3);
    EXPECT_EQ(ModelStats()["votes"], 5);
    EXPECT_EQ(Served(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, QualityVotes, ::testing::Values("sqlite", "postgres"), [](const auto& info) { return info.param; });

} // namespace
