// The dashboard in a real headless Chromium shows the numbers the stats command prints.
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "TrackerTestSupport.h"
#include "tracker/Games.h"
#include "tracker/Stats.h"

using namespace TrackerTest;

namespace {

// The text of the element carrying data-stat="NAME" after `from`.
std::string StatAfter(const std::string& dom, const std::string& name, size_t from = 0) {
    std::smatch m;
    // The value is everything from the bracket that closes the tag to the next "<", so data-stat
    // has to be the element's last attribute. The name goes into the pattern as it is and must
    // hold no regex metacharacters.
    const std::regex re("data-stat=\"" + name + "\">([^<]*)<");
    // The match keeps iterators into the searched string, so the tail needs a variable that lives
    // until m[1] is copied out.
    std::string tail = dom.substr(from);
    return std::regex_search(tail, m, re) ? m[1].str() : "(missing)";
}

TEST(DashboardBrowser, TheGamePageShowsTheStatsNumbers) {
    const std::string chromium = FindChromium();
    if (chromium.empty()) ROOFSHOT_SKIP_UNLESS_STRICT() << "Chromium not installed (scripts/bootstrap installs it)";
    TestSupport::TempDir dir{"tracker-test"};
    const std::string url = NewDatabase("sqlite", dir.Path());
    auto db = Tracker::OpenDb(url);
    Tracker::Migrate(*db);
    const auto game = Tracker::AddGame(*db, "Roofshot", Json::object(), Json::object());
    Tracker::ServerOptions o;
    o.db = url;
    o.adminToken = "browser-test-admin-token";
    o.ratePerAddress = 0;
    o.ratePerDevice = 0;
    TestServer server(o);
    const Client client{server.port(), game.id, game.secretKey};
    for (int d = 0; d < 3; ++d) {
        const int64_t player = client.Initialize("device-" + std::to_string(d)).json["playerId"];
        ASSERT_EQ(client.ForPlayer("/updateSession", player, {{"duration", std::to_string(20 + d * 40)}}).json["ServerReturnCode"], 0);
        // Devices 0, 1 and 2 send 1, 2 and 3 for L001 with status 0, which add up to the 6 losses
        // checked at the end; their sessions last 20, 60 and 100 seconds.
        const std::string batch = R"([{"stepName":"L001","stepCount":)" + std::to_string(d + 1) +
                                  R"(,"stepDuration":10,"status":0},{"stepName":"L002","stepCount":1,"stepDuration":5,"status":1}])";
        ASSERT_EQ(client.ForPlayer("/updatePlayerProgress", player, {{"progress", batch}}).json["ServerReturnCode"], 0);
    }
    // Taken after the last upload was answered and before the page is loaded, with no write in
    // between, so both sides count the same rows.
    const Json stats = Tracker::GameStats(*db, *Tracker::FindGame(*db, "Roofshot"));

    std::vector<std::string> args = HeadlessChromium(chromium, dir.Path() / "profile");
    args.push_back("--dump-dom");
    args.push_back("http://127.0.0.1:" + std::to_string(server.port()) + "/dashboard/game/" + std::to_string(game.id) +
                   "?token=browser-test-admin-token");
    const CommandResult r = RunCommand(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& dom = r.out;
    ASSERT_NE(dom.find("<h1>Roofshot</h1>"), std::string::npos) << dom.substr(0, 2000);
    EXPECT_EQ(StatAfter(dom, "players"), stats["players"].dump());
    EXPECT_EQ(StatAfter(dom, "sessions"), stats["sessions"].dump());
    EXPECT_EQ(StatAfter(dom, "session_seconds_total"), stats["session_seconds"]["total"].dump());
    const size_t l1 = dom.find("data-step=\"L001\"");
    ASSERT_NE(l1, std::string::npos);
    // Step figures share their data-stat names, so the search starts at the step's own marker.
    EXPECT_EQ(StatAfter(dom, "losses", l1), stats["funnel"][0]["losses"].dump());
    EXPECT_EQ(StatAfter(dom, "wins", dom.find("data-step=\"L002\"")), stats["funnel"][1]["wins"].dump());
    EXPECT_NE(dom.find("<svg"), std::string::npos);
    // A fixed number as well, since the page and the stats could agree on a wrong one.
    EXPECT_EQ(stats["funnel"][0]["losses"], 6);
}

} // namespace
