// The HTTP side: methods, paths, size limits, keep-alive, rate limits, the dashboard's token and
// the CORS answers for pages of other origins.
#include <set>

#include "TrackerTestSupport.h"
#include "tracker/Games.h"

using namespace TrackerTest;

namespace {

class ServerLimits : public ::testing::Test {
protected:
    void Start(Tracker::ServerOptions o) {
        url = NewDatabase("sqlite", dir.Path());
        auto db = Tracker::OpenDb(url);
        Tracker::Migrate(*db);
        const auto game = Tracker::AddGame(*db, "<b>Roof & shot</b>", Json::object(), Json::object());
        o.db = url;
        server = std::make_unique<TestServer>(o);
        client = {server->port(), game.id, game.secretKey};
    }
    TestSupport::TempDir dir{"tracker-test"};
    std::string url;
    std::unique_ptr<TestServer> server;
    Client client{};
};

TEST_F(ServerLimits, WrongMethodsPathsAndOversizedRequestsGetJsonErrors) {
    Tracker::ServerOptions o;
    o.maxBodyBytes = 4096;
    Start(o);
    const HttpReply get = Get(client.port, "/tracker/initialize");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.json["ServerReturnCode"], 1);
    const HttpReply unknown = Post(client.port, "/elsewhere/initialize", "a=b");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_TRUE(unknown.json.is_object());
    const HttpReply large = client.Send("/initialize", {{"deviceId", std::string(5000, 'x')}});
    EXPECT_EQ(large.status, 413);
    EXPECT_EQ(large.json["ServerReturnCode"], 1);

    const std::string garbage = RawExchange(client.port, "NOT-HTTP\r\n\r\n");
    EXPECT_NE(garbage.find("400"), std::string::npos) << garbage;
    EXPECT_NE(garbage.find("ServerReturnCode"), std::string::npos) << garbage;
    const std::string headers = RawExchange(client.port, "POST /tracker/initialize HTTP/1.1\r\nX: " + std::string(10000, 'y') + "\r\n\r\n");
    EXPECT_NE(headers.find("431"), std::string::npos);

    // The server still answers after all that.
    EXPECT_EQ(client.Initialize("device-a").json["ServerReturnCode"], 0);
}

TEST_F(ServerLimits, OneConnectionCarriesSeveralRequests) {
    Start({});
    Fields f = client.Common();
    f.emplace_back("deviceId", "device-a");
    const std::string body = FormOf(f);
    auto request = [&](bool close) {
        return "POST /tracker/initialize HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n" + body;
    };
    const std::string out = RawExchange(client.port, request(false) + request(false) + request(true));
    size_t replies = 0;
    for (size_t at = out.find("HTTP/1.1 200"); at != std::string::npos; at = out.find("HTTP/1.1 200", at + 1)) ++replies;
    EXPECT_EQ(replies, 3u) << out;
}

TEST_F(ServerLimits, RateLimitsPerDeviceAndPerAddressAskToRetryLater) {
    Tracker::ServerOptions o;
    o.ratePerDevice = 0.5;
    o.burstPerDevice = 3;
    o.ratePerAddress = 0.5;
    o.burstPerAddress = 8;
    Start(o);
    std::vector<int> device, address;
    for (int i = 0; i < 6; ++i) device.push_back(client.Initialize("device-a").status);
    for (int i = 0; i < 6; ++i) address.push_back(client.Initialize("device-" + std::to_string(i)).status);
    EXPECT_EQ(std::vector<int>(device.begin(), device.begin() + 3), (std::vector<int>{200, 200, 200}));
    EXPECT_EQ(device.back(), 429);
    EXPECT_EQ(address.back(), 429); // 8 per address: 6 + 2 spent, then throttled
    const HttpReply limited = client.Initialize("device-z");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.json["ServerReturnCode"], -1); // a client retries -1 later
}

TEST_F(ServerLimits, DashboardIsOffWithoutATokenAndClosedToWrongOnes) {
    Start({});
    EXPECT_EQ(Get(client.port, "/dashboard").status, 404);
    server.reset();
    Tracker::ServerOptions o;
    o.adminToken = "admin-token-for-tests";
    o.db = url;
    server = std::make_unique<TestServer>(o);
    const uint16_t port = server->port();
    EXPECT_EQ(Get(port, "/dashboard").status, 401);
    EXPECT_EQ(Get(port, "/dashboard?token=wrong").status, 401);
    EXPECT_EQ(Get(port, "/dashboard", {{"Authorization", "Bearer admin-token-for-tests-not"}}).status, 401);
    const HttpReply byHeader = Get(port, "/dashboard", {{"Authorization", "Bearer admin-token-for-tests"}});
    ASSERT_EQ(byHeader.status, 200);
    EXPECT_NE(byHeader.body.find("&lt;b&gt;Roof &amp; shot&lt;/b&gt;"), std::string::npos); // names are escaped
    EXPECT_EQ(byHeader.body.find("<b>Roof"), std::string::npos);
    // The token in the query logs in: a session cookie and the way on to the page without it.
    const HttpReply byQuery = Get(port, "/dashboard/game/" + std::to_string(client.gameId) + "?token=admin-token-for-tests");
    ASSERT_EQ(byQuery.status, 303);
    EXPECT_EQ(byQuery.headers.at("location"), "/dashboard/game/" + std::to_string(client.gameId));
    const std::string cookie = byQuery.headers.at("set-cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_EQ(Get(port, "/dashboard", {{"Cookie", cookie.substr(0, cookie.find(';'))}}).status, 200);
    EXPECT_EQ(Get(port, "/dashboard/game/999", {{"Authorization", "Bearer admin-token-for-tests"}}).status, 404);
}

// Logging in with the token in the address: it is exchanged for a session id kept by the server,
// and the browser goes on to the clean address. Each case: how the request came, what it gets.
TEST_F(ServerLimits, TheDashboardsLoginRedirectsToACleanAddressWithASessionCookie) {
    Start({});
    const std::string page = "/dashboard/game/" + std::to_string(client.gameId);
    struct Case {
        bool trustProxy;
        std::map<std::string, std::string> headers;
        bool secure; // the cookie goes back over TLS only
    };
    const std::vector<Case> cases = {
        {false, {}, false},
        {false, {{"X-Forwarded-Proto", "https"}}, false}, // no proxy is trusted: anyone could say so
        {true, {}, false},
        {true, {{"X-Forwarded-Proto", "http"}}, false},
        {true, {{"X-Forwarded-Proto", "https"}}, true},
        {true, {{"X-Forwarded-Proto", "HTTPS"}}, true},
        {true, {{"X-Forwarded-Proto", "http, https"}}, true}, // the nearest proxy's word
        {true, {{"X-Forwarded-Proto", "https, http"}}, false},
    };
    std::set<std::string> sessions;
    for (const Case& c : cases) {
        server.reset();
        Tracker::ServerOptions o;
        o.db = url;
        o.adminToken = "admin-token-for-tests";
        o.trustForwardedFor = c.trustProxy;
        server = std::make_unique<TestServer>(o);
        const uint16_t port = server->port();
        const std::string what = std::string(c.trustProxy ? "trusted" : "untrusted") + " proxy, " +
                                 (c.headers.empty() ? "no scheme" : c.headers.begin()->second);
        const HttpReply login = Get(port, page + "?token=admin-token-for-tests", c.headers);
        ASSERT_EQ(login.status, 303) << what;
        EXPECT_EQ(login.headers.at("location"), page) << what;
        const std::string cookie = login.headers.at("set-cookie");
        const std::string pair = cookie.substr(0, cookie.find(';'));
        EXPECT_TRUE(pair.starts_with("tracker_session=")) << cookie;
        EXPECT_EQ(pair.size(), std::string("tracker_session=").size() + 64) << cookie; // 256 random bits
        EXPECT_EQ(cookie.find("admin-token-for-tests"), std::string::npos) << cookie;
        for (const char* attribute : {"; HttpOnly", "; SameSite=Strict", "; Path=/dashboard", "; Max-Age=43200"})
            EXPECT_NE(cookie.find(attribute), std::string::npos) << what << ": " << cookie;
        EXPECT_EQ(cookie.find("; Secure") != std::string::npos, c.secure) << what << ": " << cookie;
        EXPECT_TRUE(sessions.insert(pair).second) << "a session id twice";
        HttpReply shown = Get(port, page, {{"Cookie", pair}});
        EXPECT_EQ(shown.status, 200) << what;
        EXPECT_NE(shown.headers["content-security-policy"].find("frame-ancestors 'none'"), std::string::npos) << what;
        EXPECT_EQ(shown.headers["x-frame-options"], "DENY") << what;
        EXPECT_FALSE(shown.headers.contains("set-cookie")) << what;
    }
    // What does not log in: a wrong token, a made-up or old-style cookie, an expired session.
    const uint16_t port = server->port();
    const HttpReply wrong = Get(port, page + "?token=admin-token-for-tests-not");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_FALSE(wrong.headers.contains("set-cookie"));
    EXPECT_FALSE(wrong.headers.contains("location"));
    EXPECT_EQ(Get(port, page, {{"Cookie", "tracker_session=" + std::string(64, 'a')}}).status, 401);
    EXPECT_EQ(Get(port, page, {{"Cookie", "tracker_admin=admin-token-for-tests"}}).status, 401);
    EXPECT_EQ(Get(port, "/dashboard/nowhere", {{"Cookie", "tracker_session=x"}}).status, 401);
    EXPECT_EQ(Get(port, "/dashboard/nowhere", {{"Cookie", *sessions.begin()}}).status, 404);
    server.reset();
    Tracker::ServerOptions o;
    o.db = url;
    o.adminToken = "admin-token-for-tests";
    o.dashboardSession = std::chrono::milliseconds(0);
    server = std::make_unique<TestServer>(o);
    const HttpReply login = Get(server->port(), page + "?token=admin-token-for-tests");
    ASSERT_EQ(login.status, 303);
    const std::string cookie = login.headers.at("set-cookie");
    EXPECT_EQ(Get(server->port(), page, {{"Cookie", cookie.substr(0, cookie.find(';'))}}).status, 401); // over at once
}

// Each case: the configured origins, then a request and what the browser gets to see.
TEST_F(ServerLimits, CorsHeadersGoOnlyToConfiguredOriginsAndNeverToTheDashboard) {
    Start({});
    const std::string page = "http://127.0.0.1:8080";
    const std::vector<std::string> two = {page, "https://play.example.org"}, any = {"*"}, none = {};
    Fields form = client.Common();
    form.emplace_back("deviceId", "device-cors");
    const std::string body = FormOf(form);
    struct Case {
        const std::vector<std::string>* origins;
        std::string method, target, origin; // origin "": no Origin header
        int status;
        std::string allowed; // Access-Control-Allow-Origin, "" for none
        std::string body = {};
    };
    const std::vector<Case> cases = {
        {&two, "POST", "/tracker/initialize", page, 200, page},
        {&two, "POST", "/tracker/initialize", "https://play.example.org", 200, "https://play.example.org"},
        {&two, "POST", "/tracker/initialize", "http://127.0.0.1:8081", 200, ""},
        {&two, "POST", "/tracker/initialize", "http://127.0.0.1:8080/", 200, ""}, // exact matches only
        {&two, "POST", "/tracker/initialize", "", 200, ""},
        {&two, "POST", "/tracker/nowhere", page, 404, page},    // error replies are readable too
        {&two, "GET", "/tracker/initialize", page, 405, page},
        {&two, "POST", "/tracker/initialize", page, 413, page, std::string(5000, 'x')},
        {&two, "OPTIONS", "/tracker/initialize", page, 204, page},
        {&two, "OPTIONS", "/tracker/updateSession?x=1", page, 204, page},
        {&two, "OPTIONS", "/tracker/initialize", "http://evil.example", 403, ""},
        {&two, "OPTIONS", "/tracker/initialize", "", 405, ""}, // no Origin: as without CORS
        {&two, "OPTIONS", "/elsewhere", page, 404, page}, // a wrong tracker URL: the page sees the 404
        {&two, "POST", "/initialize", page, 404, page},
        {&two, "POST", "/initialize", "http://evil.example", 404, ""},
        {&two, "GET", "/dashboard", page, 200, ""}, // never for the dashboard
        {&two, "GET", "/dashboard/game/999", page, 404, ""},
        {&any, "OPTIONS", "/tracker/initialize", "http://any.example:3000", 204, "http://any.example:3000"},
        {&any, "POST", "/tracker/initialize", "null", 200, "null"},
        {&none, "OPTIONS", "/tracker/initialize", page, 403, ""},
        {&none, "POST", "/tracker/initialize", page, 200, ""},
    };
    const std::vector<std::string>* running = nullptr;
    for (const Case& c : cases) {
        if (running != c.origins) {
            server.reset();
            Tracker::ServerOptions o;
            o.db = url;
            o.adminToken = "admin-token-for-tests";
            o.maxBodyBytes = 4096;
            o.corsOrigins = *c.origins;
            server = std::make_unique<TestServer>(o);
            running = c.origins;
        }
        std::map<std::string, std::string> headers = {{"Authorization", "Bearer admin-token-for-tests"}};
        if (!c.origin.empty()) headers["Origin"] = c.origin;
        if (c.method == "POST") headers["Content-Type"] = "application/x-www-form-urlencoded";
        if (c.method == "OPTIONS") headers["Access-Control-Request-Method"] = "POST";
        const HttpReply r = Request(server->port(), c.method, c.target, headers, c.method == "POST" && c.body.empty() ? body : c.body);
        const std::string what = c.method + " " + c.target + " from \"" + c.origin + "\"";
        EXPECT_EQ(r.status, c.status) << what << ": " << r.body;
        auto header = [&](const char* name) { return r.headers.contains(name) ? r.headers.at(name) : std::string("(none)"); };
        EXPECT_EQ(header("access-control-allow-origin"), c.allowed.empty() ? "(none)" : c.allowed) << what;
        EXPECT_EQ(header("vary"), c.allowed.empty() ? "(none)" : "Origin") << what;
        const bool preflight = c.status == 204;
        EXPECT_EQ(header("access-control-allow-methods"), preflight ? "POST, OPTIONS" : "(none)") << what;
        EXPECT_EQ(header("access-control-allow-headers"), preflight ? "Content-Type, Idempotency-Key" : "(none)") << what;
        EXPECT_EQ(header("access-control-max-age"), preflight ? "600" : "(none)") << what;
        if (preflight) EXPECT_TRUE(r.body.empty()) << what;
        if (c.status == 200 && c.method == "POST") EXPECT_EQ(r.json["ServerReturnCode"], 0) << what;
    }
}

} // namespace
