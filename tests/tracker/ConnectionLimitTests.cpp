// Connections are capped per client address and below the process's descriptor limit: a flood
// of slow connections from one address leaves room for everyone else, and clients over a cap
// are refused at once instead of hanging.
#include <thread>

#include "TrackerTestSupport.h"

using namespace TrackerTest;

namespace {

const std::string kSlowHeader = "POST /tracker/initialize HTTP/1.1\r\nHost: x\r\n"; // and never the rest

// How many of the connections the server closed (given a moment to do so; far less than the
// 10 s in which it cuts slow clients off).
// How many of the connections the server closed: after half a second, and while fewer than
// `atLeast` are closed, again up to five seconds (a loaded machine closes them later).
int Refused(const std::vector<std::unique_ptr<RawConnection>>& connections, int atLeast = 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<bool> closedOnes(connections.size(), false);
    for (;;) {
        int refused = 0;
        for (size_t i = 0; i < connections.size(); ++i) {
            if (!closedOnes[i]) {
                bool closed = false;
                connections[i]->ReadUntilClosed(0, closed);
                closedOnes[i] = closed;
            }
            refused += closedOnes[i] ? 1 : 0;
        }
        if (refused >= atLeast || std::chrono::steady_clock::now() >= until) return refused;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST(ConnectionLimits, AFloodFromOneAddressLeavesRoomForOthers) {
    TestSupport::TempDir dir{"tracker-test"};
    const GameDatabase storage = NewGameDatabase(dir.Path());
    Tracker::ServerOptions o;
    o.db = storage.url;
    o.maxConnections = 40;
    o.maxConnectionsPerAddress = 20;
    TestServer server(o);

    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 50; ++i) {
        flood.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.1"));
        flood.back()->Send(kSlowHeader);
    }
    // Those over the address's cap were closed at once; the first 20 are kept waiting.
    const int refused = Refused(flood, 30);
    EXPECT_EQ(refused, 30);

    const std::string form = FormOf({{"clientApiVersion", "1.1"},
                                     {"secretKey", storage.game.secretKey},
                                     {"gameId", std::to_string(storage.game.id)},
                                     {"deviceId", "from-elsewhere"}});
    const std::string request = "POST /tracker/initialize HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(form.size()) + "\r\n\r\n" + form;
    RawConnection other(server.port(), "127.0.0.2");
    ASSERT_TRUE(other.Connected()) << "127.0.0.2 is a loopback address on Linux";
    ASSERT_TRUE(other.Send(request));
    bool closed = false;
    const std::string reply = other.ReadUntilClosed(10000, closed);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 200") << reply;

    // Once the flood is gone, its address is served again.
    flood.clear();
    RawConnection again(server.port(), "127.0.0.1");
    again.Send(request);
    EXPECT_EQ(again.ReadUntilClosed(10000, closed).substr(0, 12), "HTTP/1.1 200");
}

// --max-connections above the descriptor limit: connections stay below it, the rest are refused
// at once (not left hanging in the listen queue) and the server goes on serving; a soft limit
// below the hard one is raised first.
TEST(ConnectionLimits, ConnectionsStayBelowTheDescriptorLimit) {
    TestSupport::TempDir dir{"tracker-test"};
    const GameDatabase storage = NewGameDatabase(dir.Path());
    const std::string form = FormOf({{"clientApiVersion", "1.1"},
                                     {"secretKey", storage.game.secretKey},
                                     {"gameId", std::to_string(storage.game.id)},
                                     {"deviceId", "after-the-flood"}});
    const std::string request = "POST /tracker/initialize HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(form.size()) + "\r\n\r\n" + form;
    const std::vector<std::string> args = {"--db", storage.url, "--listen", "127.0.0.1:0", "--max-connections", "1024",
                                           "--max-connections-per-address", "0", "--threads", "2"};
    struct Case {
        size_t soft, hard;
        bool floodServed; // all 150 fit once the soft limit is raised to the hard one
    };
    for (const Case c : {Case{128, 128, false}, Case{128, 4096, true}}) {
        ServeProcess serve(args, std::make_pair(c.soft, c.hard));
        ASSERT_NE(serve.Port(), 0) << serve.FirstLine();
        std::vector<std::unique_ptr<RawConnection>> flood;
        for (int i = 0; i < 150; ++i) {
            flood.push_back(std::make_unique<RawConnection>(serve.Port()));
            flood.back()->Send(kSlowHeader);
        }
        const int refused = Refused(flood, c.floodServed ? 0 : 1);
        if (c.floodServed) EXPECT_EQ(refused, 0) << c.soft << "/" << c.hard;
        else EXPECT_GT(refused, 0) << c.soft << "/" << c.hard;

        // A client now is refused or served, never left waiting.
        RawConnection late(serve.Port());
        late.Send(request);
        bool closed = false;
        const std::string reply = late.ReadUntilClosed(5000, closed);
        EXPECT_TRUE(closed) << c.soft << "/" << c.hard << ": the connection hangs";
        if (c.floodServed) EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 200") << reply;

        flood.clear();
        RawConnection after(serve.Port());
        after.Send(request);
        EXPECT_EQ(after.ReadUntilClosed(10000, closed).substr(0, 12), "HTTP/1.1 200") << c.soft << "/" << c.hard;
    }
}

} // namespace
