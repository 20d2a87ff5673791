// Request framing as RFC 9112 fixes it: a body is framed by Content-Length or by a lone chunked
// coding. Every other Transfer-Encoding is refused with 400 and the connection closed, so bytes
// after it are never read as a request of their own (what a proxy in front framed otherwise).
#include "TrackerTestSupport.h"

using namespace TrackerTest;

namespace {

int Replies(const std::string& out) {
    int n = 0;
    for (size_t at = out.find("HTTP/1."); at != std::string::npos; at = out.find("HTTP/1.", at + 1)) ++n;
    return n;
}

TEST(Framing, OnlyALoneChunkedOrAContentLengthFramesABody) {
    TestSupport::TempDir dir{"tracker-test"};
    const GameDatabase storage = NewGameDatabase(dir.Path());
    Tracker::ServerOptions o;
    o.db = storage.url;
    TestServer server(o);
    const std::string form = FormOf({{"clientApiVersion", "1.1"},
                                     {"secretKey", storage.game.secretKey},
                                     {"gameId", std::to_string(storage.game.id)},
                                     {"deviceId", "framing"}});
    char size[16];
    std::snprintf(size, sizeof size, "%zx", form.size());
    const std::string chunked = std::string(size) + "\r\n" + form + "\r\n0\r\n\r\n";
    // What a smuggler puts behind the body, hoping it is read as a request of its own.
    const std::string smuggled = "POST /tracker/initialize HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    const std::string head = "POST /tracker/initialize HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";

    struct Case {
        const char* name;
        std::string headers; // after `head`
        std::string body;
        int status;
    };
    const std::string length = "Content-Length: " + std::to_string(form.size()) + "\r\n";
    const std::vector<Case> cases = {
        {"content length", length + "Connection: close\r\n", form, 200},
        {"lone chunked", "Transfer-Encoding: chunked\r\nConnection: close\r\n", chunked, 200},
        {"chunked in capitals", "Transfer-Encoding: Chunked\r\nConnection: close\r\n", chunked, 200},
        {"chunked then identity", "Transfer-Encoding: chunked, identity\r\n", chunked + smuggled, 400},
        {"identity", "Transfer-Encoding: identity\r\n" + length, form + smuggled, 400},
        {"xchunked with a length", "Transfer-Encoding: xchunked\r\n" + length, form + smuggled, 400},
        {"chunked with a length", "Transfer-Encoding: chunked\r\n" + length, chunked + smuggled, 400},
        {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", chunked + smuggled, 400},
        {"gzip then chunked", "Transfer-Encoding: gzip, chunked\r\n", chunked + smuggled, 400},
        {"empty coding", "Transfer-Encoding: \r\n", chunked + smuggled, 400},
        {"two lengths", "Content-Length: 3\r\n" + length, form + smuggled, 400},
    };
    for (const Case& c : cases) {
        const std::string out = RawExchange(server.port(), head + c.headers + "\r\n" + c.body);
        EXPECT_EQ(out.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name << ":\n" << out;
        EXPECT_EQ(Replies(out), 1) << c.name << ": the bytes after the body were read as a request\n" << out;
        if (c.status == 400) EXPECT_NE(out.find("\"ServerReturnCode\":1"), std::string::npos) << c.name;
    }
    // Nothing was stored for a refused request: the one device is the framed ones'.
    EXPECT_EQ(storage.db->Run("SELECT COUNT(*) FROM players")[0].Int(0), 1);
}

// The same over HTTP/1.0, which has no transfer codings at all.
TEST(Framing, AnHttp10RequestWithATransferEncodingIsRefused) {
    TestSupport::TempDir dir{"tracker-test"};
    const GameDatabase storage = NewGameDatabase(dir.Path());
    Tracker::ServerOptions o;
    o.db = storage.url;
    TestServer server(o);
    const std::string out =
        RawExchange(server.port(), "POST /tracker/initialize HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n3\r\na=b\r\n0\r\n\r\n");
    EXPECT_EQ(out.substr(0, 12), "HTTP/1.1 400") << out;
}

} // namespace
