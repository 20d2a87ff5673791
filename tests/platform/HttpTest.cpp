/*
 * Tests form posts over HTTP against a loopback server, a TLS peer and a virtual network. PostForm
 * only starts a request; stepping the engine, or Settle between frames, carries it on, so the
 * tests step until it is done and then read its code, text and error. An HTTP status such as 500
 * counts as an answer, while a failed transfer has code 0 and an error text. Later tests end
 * requests early, by Abort, by the end of the engine or by a change of transport.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/os/Http.h"
#include "support/StepUntil.h"
#include "support/TestHttpServer.h"
#include "support/TestTlsPeer.h"
#include "support/VirtualNetwork.h"

using namespace Platform;
using TestSupport::ClosedLoopbackPort;
using TestSupport::Reply;
using TestSupport::TestCertificates;
using TestSupport::TestHttpServer;
using TestSupport::TlsPeer;

namespace {

constexpr float Frame = 1 / 60.f;

// The limit keeps a request that doesn't finish from hanging the test, so callers that depend on
// the end still check IsDone.
int FramesUntilDone(Engine& engine, const HttpRequest& request, int maxFrames = 3000) {
    return TestSupport::StepUntil(engine, [&] { return request.IsDone(); }, maxFrames, Frame);
}

// Shared between a routine and its test through a shared_ptr, so it stays valid whichever of the
// two ends first.
struct Seen {
    bool resumed = false;
    bool doneWhenResumed = false;
    int64_t frame = 0;
};

// The pointers are taken by value so that the coroutine keeps its own copies. References could
// dangle once it has suspended and the caller's statement is over.
Routine AwaitRequest(std::shared_ptr<HttpRequest> request, std::shared_ptr<Seen> seen) {
    auto wait = WaitForRequest(request);
    co_yield std::move(wait);
    seen->resumed = true;
    seen->doneWhenResumed = request->IsDone();
    seen->frame = Time::FrameCount();
}

class HttpTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpRequest> Post(const std::string& path, const HttpForm& form = {{"a", "1"}},
                                      const HttpOptions& options = {}) {
        return Http::PostForm(server.Url(path), form, options);
    }
    std::shared_ptr<HttpRequest> PostAndWait(const std::string& path, const HttpOptions& options = {}) {
        auto request = Post(path, {{"a", "1"}}, options);
        FramesUntilDone(engine, *request);
        EXPECT_TRUE(request->IsDone());
        return request;
    }

    // A request needs a running engine; without one PostForm gives back a finished request with an
    // error, as the HttpEngineEnd test shows.
    Engine engine;
    TestHttpServer server;
};

} // namespace

TEST(HttpUrlEncode, EncodesFieldsInOrderAsAForm) {
    struct Case {
        HttpForm form;
        std::string encoded;
    };
    // A space becomes a plus, so a real plus must be escaped: "a b+c" turns into a+b%2Bc. Other
    // text is escaped byte by byte, which makes two escapes of the UTF-8 letter. Order and
    // repeated names are kept, and an empty value keeps its equals sign.
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"clientApiVersion", "1.1"}, {"gameId", "42"}}, "clientApiVersion=1.1&gameId=42"},
        {{{"name", "a b+c"}, {"empty", ""}}, "name=a+b%2Bc&empty="},
        {{{"k&=", "x=y&z"}}, "k%26%3D=x%3Dy%26z"},
        {{{"safe", "AZaz09*-._"}, {"unsafe", "~!'()/?#%"}}, "safe=AZaz09*-._&unsafe=%7E%21%27%28%29%2F%3F%23%25"},
        {{{"utf8", "\xC3\xA9\n"}}, "utf8=%C3%A9%0A"},
        {{{"same", "1"}, {"same", "2"}}, "same=1&same=2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Http::UrlEncode(c.form), c.encoded);
}

TEST_F(HttpTest, PostsTheFormInOnePieceWithItsLengthAndNoHandshake) {
    server.Script("/tracker/initialize", Reply::Json(200, R"({"ServerReturnCode":0})"));
    // The values hold an ampersand, spaces and non-ASCII letters, so the body matches only if it
    // was encoded on the way out and decoded on arrival.
    const HttpForm form = {{"clientApiVersion", "1.1"}, {"secretKey", "s3cr&t key"}, {"gameId", "7"}, {"text", "é ü/?"}};
    auto request = Http::PostForm(server.Url("/tracker/initialize"), form, {.timeoutMs = 5000});
    EXPECT_FALSE(request->IsDone()) << "PostForm only starts the request";
    EXPECT_EQ(Http::InFlight(), 1u);

    const int frames = FramesUntilDone(engine, *request);
    ASSERT_TRUE(request->IsDone());
    EXPECT_GE(frames, 1);
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_EQ(request->Text(), R"({"ServerReturnCode":0})");
    EXPECT_EQ(request->Error(), "");
    EXPECT_FALSE(request->IsNetworkError());
    EXPECT_EQ(Http::InFlight(), 0u);

    const auto seen = server.Requests("/tracker/initialize");
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    // The length is that of the encoded body, which is longer than the raw values once characters
    // are escaped.
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(Http::UrlEncode(form).size()));
    // Without these two headers the body follows at once and in one piece, which also suits
    // servers that don't handle chunks or the 100-continue exchange.
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
    EXPECT_EQ(r.body, Http::UrlEncode(form));
    EXPECT_EQ(r.Form(), form);
}

TEST_F(HttpTest, TransferSwitchesAskForChunkedBodyAndTheContinueHandshake) {
    server.Script("/p", Reply::Json(200, "{}"));
    const HttpForm form = {{"field", std::string(3000, 'v')}};

    // The first request is finished before the second is posted, so the server's list has a known
    // order: 0 is the chunked one and 1 the handshake.
    auto chunked = Post("/p", form, {.chunkedTransfer = true});
    FramesUntilDone(engine, *chunked);
    auto handshake = Post("/p", form, {.useHttpContinue = true});
    FramesUntilDone(engine, *handshake);
    ASSERT_EQ(chunked->ResponseCode(), 200);
    ASSERT_EQ(handshake->ResponseCode(), 200);

    const auto seen = server.Requests("/p");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Header("Transfer-Encoding"), "chunked");
    // A chunked body marks its own end, and HTTP/1.1 does not allow a Content-Length beside
    // Transfer-Encoding.
    EXPECT_FALSE(seen[0].HasHeader("Content-Length"));
    EXPECT_EQ(seen[0].Form(), form);
    EXPECT_EQ(seen[1].Header("Expect"), "100-continue");
    EXPECT_EQ(seen[1].Header("Content-Length"), std::to_string(Http::UrlEncode(form).size()));
    EXPECT_EQ(seen[1].Form(), form);
}

TEST_F(HttpTest, ExtraHeadersGoOutAsGivenAndMalformedOnesStopTheRequest) {
    server.Script("/p", Reply::Json(200, "{}"));
    HttpOptions options;
    // An empty value must still go out as a header that is present, and a tab is the one control
    // character accepted inside a value.
    options.headers = {{"Idempotency-Key", "0123456789abcdef0123456789abcdef"}, {"X-Empty", ""}, {"X-Tab", "a\tb"}};
    auto request = Post("/p", {{"a", "1"}}, options);
    FramesUntilDone(engine, *request);
    ASSERT_EQ(request->ResponseCode(), 200) << request->Error();
    const auto seen = server.Requests("/p");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("Idempotency-Key"), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(seen[0].HasHeader("X-Empty"));
    EXPECT_EQ(seen[0].Header("X-Empty"), "");
    EXPECT_EQ(seen[0].Header("X-Tab"), "a\tb");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/x-www-form-urlencoded");

    // Three kinds are refused: values with line breaks, NUL or other control characters, which
    // could end the header early or start another; names that are empty or hold a blank, colon or
    // control character; and headers the client sets itself, whatever their case. The length 3 for
    // "a\0b" is needed because the string would otherwise stop at the NUL.
    const std::pair<std::string, std::string> refused[] = {
        {"Idempotency-Key", "a\r\nX-Injected: 1"}, {"Idempotency-Key", "a\nb"}, {"X-Nul", std::string("a\0b", 3)},
        {"Bad Name", "1"}, {"Bad:Name", "1"}, {"", "1"}, {"Na\rme", "1"}, {"content-type", "text/plain"},
        {"Content-Length", "1"}, {"Host", "example.org"}, {"Transfer-Encoding", "chunked"}, {"Expect", "100-continue"},
        {"X-Del", "\x7F"}};
    for (const auto& [name, value] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Http::IsValidHeader(name, value));
        HttpOptions bad;
        // A valid header goes first, to show that one bad header is enough to refuse the whole
        // request.
        bad.headers = {{"X-Fine", "1"}, {name, value}};
        auto r = Post("/p", {{"a", "1"}}, bad);
        // The refusal is known as soon as PostForm returns; no frame is stepped in this loop.
        EXPECT_TRUE(r->IsDone());
        EXPECT_EQ(r->Error(), "invalid header");
    }
    EXPECT_EQ(Http::InFlight(), 0u);
    EXPECT_EQ(server.Requests("/p").size(), 1u) << "nothing of a refused request reaches the server";
}

TEST_F(HttpTest, RepliesAndFailuresAreTellable) {
    struct Case {
        const char* name;
        Reply reply;
        HttpOptions options;
        long code;          // 0: a network error is expected
        std::string text;   // expected body when a response arrives
        std::string error;  // expected error text ("" : any non-empty one)
    };
    // The time limit covers the whole exchange, so the slow trickle times out although data keeps
    // coming. The 5 MiB replies set no cap of their own and so run into the default one, with or
    // without a declared length. The small-cap row is over by a single byte, 101 against 100.
    const std::vector<Case> cases = {
        {"server error", Reply::Status(500), {}, 500, "status 500", ""},
        {"html page", Reply::Html(), {}, 200, Reply::Html().body, ""},
        {"empty 200", Reply::Empty(), {}, 200, "", ""},
        {"slow but in time", Reply::Json(200, "{}").Delay(150), {.timeoutMs = 5000}, 200, "{}", ""},
        {"trickle in time", Reply::Json(200, R"({"a":12345})").Trickle(4, 5), {.timeoutMs = 5000}, 200, R"({"a":12345})", ""},
        {"redirect not followed", Reply::Status(302).Header("Location", "/elsewhere"), {}, 302, "status 302", ""},
        {"dropped", Reply::Drop(), {}, 0, "", ""},
        {"dropped late", Reply::Drop().Delay(100), {}, 0, "", ""},
        {"reset", Reply::Reset(), {}, 0, "", ""},
        {"never answers", Reply::Never(), {.timeoutMs = 200}, 0, "", "timed out"},
        {"slow trickle", Reply::Json(200, std::string(2000, ' ')).Trickle(10, 50), {.timeoutMs = 300}, 0, "", "timed out"},
        {"huge with length", Reply::Huge(5 << 20), {}, 0, "", "response too large"},
        {"huge without length", Reply::Huge(5 << 20).WithoutLength(), {}, 0, "", "response too large"},
        {"over a small cap", Reply::Json(200, std::string(101, '1')), {.maxResponseBytes = 100}, 0, "", "response too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round scripts the same path again, so the newest reply has to be the one served.
        server.Script("/case", c.reply);
        auto r = PostAndWait("/case", c.options);
        EXPECT_EQ(r->ResponseCode(), c.code);
        if (c.code != 0) {
            EXPECT_FALSE(r->IsNetworkError());
            EXPECT_EQ(r->Error(), "");
            EXPECT_EQ(r->Text(), c.text);
        } else {
            EXPECT_TRUE(r->IsNetworkError());
            // After a failure the text is empty even if a part of the body had arrived, so callers
            // can't mistake a fragment for an answer.
            EXPECT_EQ(r->Text(), "");
            if (c.error.empty()) EXPECT_NE(r->Error(), "");
            else EXPECT_EQ(r->Error(), c.error);
        }
    }
    // The redirect was handed to the caller as status 302, and its target was not requested.
    EXPECT_EQ(server.Requests("/elsewhere").size(), 0u);
}

TEST_F(HttpTest, AClosedPortFailsWithinAFewFrames) {
    // Nothing listens on this port, so the connection is refused. No time limit is set, which
    // means that the refusal itself must end the request.
    ClosedLoopbackPort closed;
    auto request = Http::PostForm(closed.Url("/tracker/initialize"), {{"a", "1"}});
    EXPECT_LE(FramesUntilDone(engine, *request, 20), 20);
    ASSERT_TRUE(request->IsDone());
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->ResponseCode(), 0);
}

TEST_F(HttpTest, HttpsChecksThePeersCertificateAndHostName) {
    TestCertificates certificates;
    ASSERT_TRUE(certificates.Ok()) << "the openssl command could not make the test certificates";
    // The length of 2 matches the body "ok", so the client knows that the answer is complete.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    struct Case {
        const char* name;
        std::string certificate; // "" : the plain HTTP test server
        bool trustTestCa;
        const char* errorPart;   // "" : the request succeeds
    };
    // Both the chain and the host are checked: the certificate for another host fails although its
    // CA is trusted. Trusting the test CA does not help a self-signed certificate, and plain HTTP
    // on the port fails in the handshake.
    const std::vector<Case> cases = {
        {"signed by a trusted CA for this host", "ip", true, ""},
        {"signed by a trusted CA for another host", "other", true, "subject name"},
        {"signed by an unknown CA", "ip", false, "certificate"},
        {"self-signed", "self", false, "certificate"},
        {"self-signed, another CA trusted", "self", true, "certificate"},
        {"no TLS at all", "", false, "SSL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<TlsPeer> peer;
        // A TLS peer runs only for rows that name a certificate, and it goes away at the end of
        // the round. The last row connects to the plain HTTP server instead.
        if (!c.certificate.empty()) peer.emplace(certificates, c.certificate, answer);
        const int port = peer ? peer->Port() : server.Port();
        ASSERT_NE(port, 0) << "openssl s_server did not start";
        HttpOptions options{.timeoutMs = 5000};
        // Without a CA file the test CA stays unknown to the client, which the "unknown CA" row
        // depends on.
        if (c.trustTestCa) options.caFile = certificates.Path("ca.pem");
        auto request = Http::PostForm("https://127.0.0.1:" + std::to_string(port) + "/p", {{"a", "1"}}, options);
        FramesUntilDone(engine, *request);
        ASSERT_TRUE(request->IsDone());
        if (*c.errorPart == 0) {
            EXPECT_EQ(request->Error(), "");
            EXPECT_EQ(request->ResponseCode(), 200);
            EXPECT_EQ(request->Text(), "ok");
        } else {
            EXPECT_TRUE(request->IsNetworkError());
            EXPECT_EQ(request->ResponseCode(), 0);
            // Only a part of the message is compared, as the full wording comes from the TLS
            // library and can differ between versions.
            EXPECT_THAT(request->Error(), ::testing::HasSubstr(c.errorPart));
        }
    }
    // The row without TLS did connect to this server, but no request may have been sent over the
    // failed handshake.
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpTest, OnlyHttpUrlsAreRequested) {
    // These addresses are refused within PostForm, before a connection is tried; one without a
    // scheme is not completed to http.
    for (const std::string url : {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://x", "http://", "127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        auto request = Http::PostForm(url, {{"a", "1"}});
        EXPECT_TRUE(request->IsDone());
        EXPECT_TRUE(request->IsNetworkError());
        EXPECT_EQ(request->Error(), "unsupported URL");
    }
    EXPECT_EQ(Http::InFlight(), 0u);
}

TEST_F(HttpTest, AbortEndsTheTransferAtOnce) {
    server.Script("/never", Reply::Never());
    auto request = Post("/never");
    auto other = Post("/never");
    // Client and server take turns: the transfer moves on only when the engine steps, and the
    // short wait gives the server time to read. The limit of 200 rounds keeps a failure from
    // hanging.
    for (int i = 0; i < 200 && server.RequestCount() < 2; ++i) {
        engine.Step(Frame);
        server.WaitForRequests(2, 5);
    }
    ASSERT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(Http::InFlight(), 2u);

    request->Abort();
    EXPECT_TRUE(request->IsDone());
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->Error(), "aborted");
    EXPECT_EQ(Http::InFlight(), 1u);
    // Two connections were open, so one must remain, that of the other request.
    EXPECT_TRUE(server.WaitForOpenConnections(1)) << "the aborted request's connection is closed";

    // Further frames must not replace the result with a late failure of the same transfer, nor
    // touch the other request.
    for (int i = 0; i < 5; ++i) engine.Step(Frame);
    EXPECT_EQ(request->Error(), "aborted");
    EXPECT_FALSE(other->IsDone());
    request->Abort(); // again: no effect
    EXPECT_EQ(request->Error(), "aborted");
}

TEST_F(HttpTest, ABurstOfRequestsAllFinishAndAQueuedOneCanBeAborted) {
    server.Script("/p", Reply::Json(200, "{}"));
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 20; ++i) requests.push_back(Post("/p", {{"i", std::to_string(i)}}));
    requests.back()->Abort(); // before any frame: it never reaches the server
    EXPECT_EQ(Http::InFlight(), 19u);
    // Waiting on one request moves the others along as well, so later calls may find theirs
    // already finished.
    for (auto& r : requests) FramesUntilDone(engine, *r);

    std::vector<std::string> seen;
    for (const auto& r : server.Requests("/p")) seen.push_back(r.FormValue("i"));
    std::vector<std::string> expected;
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(requests[i]->ResponseCode(), 200) << i;
        expected.push_back(std::to_string(i));
    }
    EXPECT_EQ(requests.back()->Error(), "aborted");
    // Requests sent side by side may arrive in any order. Sorting as text puts "10" before "2",
    // which does no harm because both lists are sorted the same way.
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Http::InFlight(), 0u);
}

TEST_F(HttpTest, SettleRunsTheRequestsInFlightToTheirEndBetweenFrames) {
    server.Script("/slow", Reply::Json(200, "{}").Delay(200));
    server.Script("/never", Reply::Never());
    auto slow = Post("/slow");
    auto never = Post("/never", {{"a", "1"}}, {.timeoutMs = 300});
    const int64_t frame = Time::FrameCount();
    // The limit of 10000 ms is far above the two ends awaited here, an answer after 200 ms and a
    // time-out after 300 ms, so Settle returns because nothing is left in flight.
    Http::Settle(10000);
    EXPECT_EQ(Time::FrameCount(), frame); // no frame ran
    EXPECT_EQ(slow->ResponseCode(), 200);
    EXPECT_EQ(never->Error(), "timed out");
    EXPECT_EQ(Http::InFlight(), 0u);

    // Bounded by its own limit too.
    auto again = Post("/never", {{"a", "1"}}, {.timeoutMs = 5000});
    // Here the limit of 100 ms ends first, long before the request's own 5000 ms, and the request
    // stays in flight.
    Http::Settle(100);
    EXPECT_FALSE(again->IsDone());
}

TEST_F(HttpTest, ARoutineAwaitsTheRequest) {
    server.Script("/p", Reply::Json(200, "{\"ok\":1}").Delay(50));
    auto seen = std::make_shared<Seen>();
    auto request = Post("/p");
    engine.Routines().Start(AwaitRequest(request, seen));
    engine.Step(Frame);
    // The reply is held back for 50 ms, so one frame is too early for the routine to go on.
    EXPECT_FALSE(seen->resumed);
    FramesUntilDone(engine, *request);
    ASSERT_TRUE(request->IsDone());
    EXPECT_TRUE(seen->resumed);
    EXPECT_TRUE(seen->doneWhenResumed);
    // FramesUntilDone stops stepping when the request is done, so the current frame is the one in
    // which it finished.
    EXPECT_EQ(seen->frame, engine.FrameCount()) << "resumed in the frame the request finished";
}

TEST(HttpEngineEnd, RequestsInFlightAreAbortedWhenTheEngineEnds) {
    // Both ways out are tried, because an engine may be destroyed without Shutdown having been
    // called.
    for (bool explicitShutdown : {true, false}) {
        SCOPED_TRACE(explicitShutdown ? "shut down, then destroyed" : "destroyed");
        TestHttpServer server;
        server.Script("/never", Reply::Never());
        // Declared outside the engine's scope, so that the results can still be read after the
        // engine is gone.
        std::vector<std::shared_ptr<HttpRequest>> requests;
        {
            Engine engine;
            for (int i = 0; i < 3; ++i)
                requests.push_back(Http::PostForm(server.Url("/never"), {{"i", std::to_string(i)}}));
            // Ending the engine must cut off transfers that are really under way, so all three
            // have to reach the server first.
            for (int i = 0; i < 200 && server.RequestCount() < 3; ++i) {
                engine.Step(Frame);
                server.WaitForRequests(3, 5);
            }
            ASSERT_EQ(server.RequestCount(), 3u);
            if (explicitShutdown) {
                engine.Shutdown();
                for (auto& r : requests) EXPECT_EQ(r->Error(), "aborted");
                auto late = Http::PostForm(server.Url("/never"), {});
                EXPECT_TRUE(late->IsDone()) << "no request starts once the engine has shut down";
            }
        }
        for (auto& r : requests) {
            EXPECT_TRUE(r->IsDone());
            EXPECT_EQ(r->Error(), "aborted");
        }
        EXPECT_TRUE(server.WaitForOpenConnections(0));

        // No engine exists at this point, so the request comes back finished with its own error
        // instead of waiting to be carried.
        auto orphan = Http::PostForm(server.Url("/never"), {});
        EXPECT_TRUE(orphan->IsDone());
        EXPECT_EQ(orphan->Error(), "no engine running");
        EXPECT_EQ(Http::InFlight(), 0u);
    }
}

// A transport put under the engine: what was in flight on the old one ends "aborted", and new
// requests answer, fail and time out on the engine's clock, however long the frames take.
TEST_F(HttpTest, AnotherTransportCarriesTheRequestsOnTheEnginesClockAndTheOnesInFlightAreAborted) {
    server.Script("/never", Reply::Never());
    auto before = Post("/never");
    engine.Step(Frame);
    ASSERT_FALSE(before->IsDone());
    // The change ends the old request at once, without a further step, as the check right after it
    // shows.
    auto& network = *TestSupport::VirtualNetwork::Install();
    EXPECT_EQ(before->Error(), "aborted");

    network.Script("/slow", Reply::Json(200, R"({"a":1})").Delay(3000));
    network.Script("/never", Reply::Never());
    network.Script("/drop", Reply::Drop());
    network.Script("/huge", Reply::Huge(100));
    // Both "/slow" requests meet a delay of 3000 ms: this one allows 5000 ms and is answered,
    // while the next allows 2000 ms and times out first.
    auto slow = Http::PostForm("http://tracker.invalid/slow?x=1", {{"a", "1"}}, {.timeoutMs = 5000, .headers = {{"X-Id", "7"}}});
    auto late = Http::PostForm("http://tracker.invalid/slow", {{"a", "2"}}, {.timeoutMs = 2000});
    auto never = Http::PostForm("http://tracker.invalid/never", {}, {.timeoutMs = 4000});
    auto unbounded = Http::PostForm("http://tracker.invalid/never", {});
    auto dropped = Http::PostForm("http://tracker.invalid/drop", {});
    auto huge = Http::PostForm("http://tracker.invalid/huge", {}, {.maxResponseBytes = 99});
    // Steps of zero length start the requests without moving the clock. At four a frame, six
    // requests take two steps, 4 and then 2, and all of them begin at the same time.
    engine.Step(0);
    engine.Step(0); // four are started a frame
    EXPECT_EQ(dropped->Error(), "connection closed");
    EXPECT_EQ(huge->Error(), "response too large");
    // Of the six, the dropped and the oversized one have ended, which leaves slow, late, never and
    // unbounded.
    EXPECT_EQ(network.Waiting(), 4u);

    // Steps in frames of 0.05 s until the request is done and gives the clock at that moment, or
    // -1 after 600 frames, 30 s on the engine's clock. Time only runs forward, so the requests
    // must be asked about in the order they end: 2, 3 and then 4 seconds.
    const auto at = [&](const HttpRequest& r) {
        double seconds = -1;
        for (int i = 0; i < 600 && seconds < 0; ++i) {
            engine.Step(0.05f);
            if (r.IsDone()) seconds = Time::RealtimeSinceStartup();
        }
        return seconds;
    };
    const double start = Time::RealtimeSinceStartup();
    // An end is noticed on a frame boundary, so the tolerance is a little more than one frame of
    // 0.05 s.
    EXPECT_NEAR(at(*late) - start, 2.0, 0.06);
    EXPECT_EQ(late->Error(), "timed out");
    EXPECT_FALSE(slow->IsDone());
    EXPECT_NEAR(at(*slow) - start, 3.0, 0.06);
    EXPECT_EQ(slow->ResponseCode(), 200);
    EXPECT_EQ(slow->Text(), R"({"a":1})");
    EXPECT_NEAR(at(*never) - start, 4.0, 0.06);
    EXPECT_EQ(never->Error(), "timed out");
    EXPECT_EQ(at(*unbounded), -1) << "no time-out, no answer: it waits";
    EXPECT_EQ(Http::InFlight(), 1u);

    const auto sent = network.Requests("/slow");
    ASSERT_EQ(sent.size(), 2u);
    // The query is part of the target sent, although the reply was scripted for the bare path.
    EXPECT_EQ(sent[0].target, "/slow?x=1");
    EXPECT_EQ(sent[0].FormValue("a"), "1");
    EXPECT_EQ(sent[0].Header("X-Id"), "7");
    // The body is "a=1", which is 3 bytes.
    EXPECT_EQ(sent[0].Header("Content-Length"), "3");
    EXPECT_TRUE(server.Requests("/slow").empty()) << "nothing reached the loopback server";
}
