// Requests built to break the tracker: bytes that are not text in names and values, repeated
// fields, huge fields, NUL bytes and broken escapes, on every kind of path. Each gets a 4xx with a
// JSON body, no reply or log line carries the client's raw bytes, and the server goes on serving.
#include <signal.h>

#include "TrackerTestSupport.h"
#include "tracker/Form.h"
#include "tracker/Service.h"
#include "tracker/Text.h"

using namespace TrackerTest;

namespace {

// Printable ASCII only (what our own texts and escaped client bytes are made of).
bool PlainAscii(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(ClientText, PrintableEscapesEverythingButPrintableAscii) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"initialize", "initialize"},
        {"\xff", "\\xFF"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"line\nbreak\r", "line\\x0Abreak\\x0D"},
        {"back\\slash", "back\\\\slash"},
        {"\xe2\x80\xae" "txt", "\\xE2\\x80\\xAEtxt"}, // even valid UTF-8: a right-to-left override could disguise a log line
        {"\x7f\x1b[2J", "\\x7F\\x1B[2J"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Tracker::Printable(in), out) << out;
    EXPECT_EQ(Tracker::Printable(std::string(300, 'x'), 200), std::string(200, 'x') + "...");
}

TEST(ClientText, FormErrorsShowTheClientsBytesOnlyEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%FF=1&%FF=2", "malformed form: field name \"\\xFF\" is not text"},
        {"%E2%80%AE=1&%E2%80%AE=2", "malformed form: field \"\\xE2\\x80\\xAE\" given twice"},
        {"a%00b=1", "malformed form: field name \"a\\x00b\" is not text"},
        {std::string("a\0b=1", 5), "malformed form: field name \"a\\x00b\" is not text"},
        {"x%0Ay=1", "malformed form: field name \"x\\x0Ay\" is not text"},
        {"%C0%AF=1", "malformed form: field name \"\\xC0\\xAF\" is not text"}, // overlong '/'
        {"n=1&n=2", "malformed form: field \"n\" given twice"},
        {"n=%", "malformed form: bad percent escape"},
    };
    for (const auto& [body, message] : cases) {
        std::string error;
        EXPECT_FALSE(Tracker::Form::Parse(body, Tracker::FormLimits{}, error)) << body;
        EXPECT_EQ(error, message) << body;
    }
    // Values are the handlers' to judge: the form keeps their bytes as sent.
    std::string error;
    const auto form = Tracker::Form::Parse("v=%FF%00&w=", Tracker::FormLimits{}, error);
    ASSERT_TRUE(form) << error;
    EXPECT_EQ(*form->Find("v"), std::string("\xff\0", 2));
}

TEST(ClientText, JsonRepliesReplaceWhatIsNotUtf8InsteadOfThrowing) {
    const Tracker::Reply r = Tracker::JsonReply(400, 1, "bad \xff\xfe text \xc3");
    const Json body = Json::parse(r.body, nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << r.body;
    EXPECT_EQ(body["ServerReturnCode"], 1);
    EXPECT_EQ(body["error"], "bad \xef\xbf\xbd\xef\xbf\xbd text \xef\xbf\xbd"); // U+FFFD for each
}

// What escapes a request's handling is answered 500 with JSON (-1: try again later) and logged
// on one line, client bytes escaped, whatever was thrown.
TEST(ClientText, AnInternalErrorIsAnswered500AndLoggedOnOneEscapedLine) {
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(std::runtime_error("boom \xff\nsecond line")), "boom \\xFF\\x0Asecond line"},
        {std::make_exception_ptr(42), "unknown exception"},
    };
    for (const auto& [error, what] : cases) {
        testing::internal::CaptureStderr();
        const Tracker::Reply r = Tracker::InternalError("/tracker/initialize\xff", error);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.status, 500u);
        EXPECT_EQ(r.contentType, "application/json");
        EXPECT_EQ(Json::parse(r.body), (Json{{"ServerReturnCode", -1}, {"error", "internal error"}}));
        EXPECT_EQ(log, "tracker: internal error in /tracker/initialize\\xFF: " + what + "\n");
    }
}

class HostileRequests : public ::testing::Test {
protected:
    void SetUp() override {
        const auto [url, db, game] = NewGameDatabase(dir.Path());
        Tracker::ServerOptions o;
        o.db = url;
        o.ratePerAddress = 0;
        o.ratePerDevice = 0;
        o.accessLog = true;
        o.trustForwardedFor = true;
        o.adminToken = "admin-token-for-tests";
        server = std::make_unique<TestServer>(o);
        client = {server->port(), game.id, game.secretKey};
        player = client.Initialize("device-a").json.value("playerId", int64_t{0});
        ASSERT_NE(player, 0);
    }
    TestSupport::TempDir dir{"tracker-test"};
    std::unique_ptr<TestServer> server;
    Client client{};
    int64_t player = 0;
};

TEST_F(HostileRequests, EachIsRefusedWithJsonAndTheServerGoesOn) {
    const std::string common = "clientApiVersion=1.1&secretKey=" + client.secretKey + "&gameId=" + std::to_string(client.gameId);
    const std::string forPlayer = common + "&playerId=" + std::to_string(player);
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "%5B";
        for (int i = 0; i < depth; ++i) s += "%5D";
        return s;
    };
    std::string manyFields;
    for (int i = 0; i < 5000; ++i) manyFields += "f" + std::to_string(i) + "=1&";
    struct Case {
        std::string what, target, body;
        int status;
        std::map<std::string, std::string> headers = {};
    };
    const std::vector<Case> cases = {
        // The request that used to end the process, on every kind of path.
        {"repeated name not UTF-8", "/tracker/initialize", "%FF=1&%FF=2", 400},
        {"repeated name not UTF-8", "/tracker/updateSession", "%FF=1&%FF=2", 400},
        {"repeated name not UTF-8", "/tracker/updatePlayerProgress", "%FF=1&%FF=2", 400},
        {"repeated name not UTF-8", "/tracker/performance", "%FF=1&%FF=2", 400},
        {"repeated name not UTF-8", "/tracker/nowhere", "%FF=1&%FF=2", 404},
        {"repeated name not UTF-8", "/elsewhere", "%FF=1&%FF=2", 404},
        {"raw bytes not UTF-8 in a name", "/tracker/initialize", common + "&\xff\xfe=1&\xff\xfe=2", 400},
        {"repeated right-to-left override", "/tracker/initialize", "%E2%80%AE=1&%E2%80%AE=2", 400},
        {"name not UTF-8 after good fields", "/tracker/initialize", common + "&deviceId=d&%C3=1", 400},
        // Values that are not text.
        {"device id not UTF-8", "/tracker/initialize", common + "&deviceId=%FF%FE", 400},
        {"overlong form", "/tracker/initialize", common + "&deviceId=%C0%AF", 400},
        {"surrogate", "/tracker/initialize", common + "&deviceId=%ED%A0%80", 400},
        {"cut-off sequence", "/tracker/initialize", common + "&deviceId=ab%E2%82", 400},
        {"beyond Unicode", "/tracker/initialize", common + "&deviceId=%F4%90%80%80", 400},
        {"secret key not UTF-8", "/tracker/initialize", "clientApiVersion=1.1&secretKey=%FF&gameId=1&deviceId=d", 400},
        {"version not UTF-8", "/tracker/initialize", "clientApiVersion=%FF&secretKey=k&gameId=1", 400},
        {"game id not UTF-8", "/tracker/initialize", "clientApiVersion=1.1&secretKey=k&gameId=%FF", 400},
        {"device model not UTF-8", "/tracker/performance",
         common + "&deviceModel=%FF&deviceOs=o&qualitySetting=3&initialFps=1&finalFps=1", 400},
        {"step name not UTF-8 inside the JSON", "/tracker/updatePlayerProgress",
         forPlayer + "&progress=%5B%7B%22stepName%22%3A%22%FF%22%2C%22stepCount%22%3A1%2C%22stepDuration%22%3A1%2C%22status%22%3A1%7D%5D", 400},
        {"lone surrogate escaped in the JSON", "/tracker/updatePlayerProgress",
         forPlayer + "&progress=%5B%7B%22stepName%22%3A%22%5Cud800%22%2C%22stepCount%22%3A1%2C%22stepDuration%22%3A1%2C%22status%22%3A1%7D%5D", 400},
        {"NUL escaped in the JSON", "/tracker/updatePlayerProgress",
         forPlayer + "&progress=%5B%7B%22stepName%22%3A%22%5Cu0000%22%2C%22stepCount%22%3A1%2C%22stepDuration%22%3A1%2C%22status%22%3A1%7D%5D", 400},
        {"impression network not UTF-8", "/tracker/updateSession",
         forPlayer + "&duration=5&impressionData=%7B%22impressionDataList%22%3A%5B%7B%22n%22%3A%22%C3%22%2C%22c%22%3A1%7D%5D%7D", 400},
        // NUL bytes, escaped and raw.
        {"escaped NUL in a value", "/tracker/initialize", common + "&deviceId=a%00b", 400},
        {"raw NUL in a value", "/tracker/initialize", common + std::string("&deviceId=a\0b", 13), 400},
        {"escaped NUL in a name", "/tracker/initialize", common + "&device%00Id=d", 400},
        {"raw NUL in a name", "/tracker/initialize", common + std::string("&device\0Id=d", 12), 400},
        {"NUL in a push token", "/tracker/updatePlayerPushAttributes", forPlayer + "&pushToken=%00", 400},
        // Repeated fields.
        {"game id twice", "/tracker/initialize", common + "&gameId=1&deviceId=d", 400},
        {"player id twice", "/tracker/updateSession", forPlayer + "&playerId=1&duration=5", 400},
        {"empty name twice", "/tracker/initialize", "=1&=2", 400},
        // Broken escapes.
        {"lone percent", "/tracker/initialize", "%", 400},
        {"percent at the end", "/tracker/initialize", common + "&deviceId=d%", 400},
        {"half an escape", "/tracker/initialize", common + "&deviceId=d%4", 400},
        {"escape of non-hex digits", "/tracker/initialize", common + "&deviceId=%G1", 400},
        {"escaped percent sign twice", "/tracker/initialize", common + "&deviceId=%%41", 400},
        {"broken escape in a name", "/tracker/updateSession", "%zz=1", 400},
        // Huge fields.
        {"huge device id", "/tracker/initialize", common + "&deviceId=" + std::string(200000, 'x'), 400},
        {"huge name", "/tracker/initialize", common + "&" + std::string(10000, 'n') + "=1", 400},
        {"huge name escaped", "/tracker/initialize", common + "&" + std::string(3000, '%') + "=1", 400},
        {"thousands of fields", "/tracker/initialize", common + "&" + manyFields, 400},
        {"huge progress", "/tracker/updatePlayerProgress", forPlayer + "&progress=" + std::string(70000, '1'), 400},
        {"deeply nested progress", "/tracker/updatePlayerProgress", forPlayer + "&progress=" + nested(30000), 400},
        {"body over the limit", "/tracker/initialize", common + "&deviceId=" + std::string(300000, 'x'), 413},
        {"game id beyond 64 bits", "/tracker/initialize", "clientApiVersion=1.1&secretKey=k&gameId=99999999999999999999999", 400},
        // Paths and headers that are not text.
        {"path not UTF-8", "/tracker/%FF%FE", common, 404},
        {"path with NUL", "/tracker/initialize%00", common + "&deviceId=d", 404},
        {"dashboard page not UTF-8", "/dashboard/game/%FF", "", 404, {{"Authorization", "Bearer admin-token-for-tests"}}},
        {"forwarded address not UTF-8", "/tracker/initialize", "%FF=1", 400, {{"X-Forwarded-For", "10.0.0.1, \xff\xfe"}}},
    };

    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        std::map<std::string, std::string> headers = c.headers;
        headers["Content-Type"] = "application/x-www-form-urlencoded";
        const bool dashboard = c.target.rfind("/dashboard", 0) == 0;
        const HttpReply r = Request(client.port, dashboard ? "GET" : "POST", c.target, headers, c.body);
        const std::string what = c.what + " on " + c.target;
        EXPECT_EQ(r.status, c.status) << what << ": " << r.body.substr(0, 300);
        ASSERT_TRUE(r.json.is_object()) << what << ": " << r.body.substr(0, 300);
        EXPECT_TRUE(r.json["ServerReturnCode"].is_number_integer()) << what;
        ASSERT_TRUE(r.json["error"].is_string()) << what;
        EXPECT_TRUE(PlainAscii(r.json["error"].get<std::string>())) << what << ": " << r.body;
    }
    // Raw bytes in the path: those above ASCII reach the router, control characters do not get past the
    // HTTP parser. Either way the answer is JSON.
    for (const auto& [target, status] : {std::pair{"/tracker/\xff\xfe", "404"}, std::pair{"/tracker/\xff\x01", "400"}}) {
        const std::string raw = RawExchange(client.port, std::string("POST ") + target + " HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        EXPECT_NE(raw.find(std::string("HTTP/1.1 ") + status), std::string::npos) << raw;
        EXPECT_NE(raw.find("\"ServerReturnCode\":1"), std::string::npos) << raw;
    }

    const HttpReply good = client.Initialize("device-b");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(good.status, 200) << good.body;
    EXPECT_EQ(good.json["ServerReturnCode"], 0);

    // The access log: one line a request, escaped.
    const auto lines = Lines(log);
    EXPECT_EQ(lines.size(), cases.size() + 3) << log;
    for (const std::string& line : lines) EXPECT_TRUE(PlainAscii(line)) << line;
    EXPECT_NE(log.find("tracker: \\xFF\\xFE /tracker/initialize 400"), std::string::npos) << log;
    EXPECT_NE(log.find(" /tracker/\\xFF\\xFE 404"), std::string::npos) << log;
}

// Requests the HTTP parser refuses are logged with their path too, escaped, and never with their
// query. Each case: the raw request, its status, the path as logged.
TEST_F(HostileRequests, RefusedRequestsAreLoggedWithTheirEscapedPath) {
    struct Case {
        std::string raw;
        int status;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"POST /tracker/initialize?token=sec HTTP/1.1\r\nX: " + std::string(10000, 'y') + "\r\n\r\n", 431, " /tracker/initialize 431"},
        {"POST /tracker/\xc3\xa9\xff?token=sec HTTP/1.1\r\nX: " + std::string(10000, 'y') + "\r\n\r\n", 431,
         " /tracker/\\xC3\\xA9\\xFF 431"},
        {"POST /tracker/initialize?token=sec HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", 413, " /tracker/initialize 413"},
        {"POST /tracker/\x80\xfe?token=sec HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400, " /tracker/\\x80\\xFE 400"},
        {"POST /tracker/\xff\x01?token=sec HTTP/1.1\r\n\r\n", 400, " /tracker/\\xFF\\x01 400"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const std::string reply = RawExchange(client.port, c.raw);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string what = Tracker::Printable(c.raw, 60);
        EXPECT_NE(reply.find("HTTP/1.1 " + std::to_string(c.status)), std::string::npos) << what << ": " << reply.substr(0, 200);
        const auto lines = Lines(log);
        ASSERT_EQ(lines.size(), 1u) << what << ": " << log;
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << what << ": " << lines[0];
        EXPECT_TRUE(PlainAscii(lines[0])) << lines[0];
        EXPECT_EQ(lines[0].find("sec"), std::string::npos) << lines[0];
    }
}

// The request from the field, sent to `roofshot-tracker serve` itself: the process lives on.
TEST(HostileRequestsToServe, TheProcessSurvivesARepeatedFieldThatIsNotText) {
    TestSupport::TempDir dir{"tracker-test"};
    const auto [url, db, game] = NewGameDatabase(dir.Path());
    ServeProcess serve({"--db", url, "--listen", "127.0.0.1:0"});
    ASSERT_NE(serve.Port(), 0) << serve.FirstLine();
    for (const char* target : {"/tracker/initialize", "/tracker/updateSession", "/anywhere"}) {
        const HttpReply r = Post(serve.Port(), target, "%FF=1&%FF=2");
        EXPECT_GE(r.status, 400) << target;
        EXPECT_LT(r.status, 500) << target;
        EXPECT_TRUE(r.json.is_object()) << target << ": " << r.body;
    }
    const Client client{serve.Port(), game.id, game.secretKey};
    EXPECT_EQ(client.Initialize("device-a").json["ServerReturnCode"], 0);
    serve.Kill(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0); // stopped by the signal, not by a crash
}

} // namespace
