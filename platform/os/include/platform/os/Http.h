#pragma once
// HTTP client: POST of URL-encoded forms, run by libcurl's multi interface (in the browser: the
// browser's fetch) and polled once a frame on the main thread. Nothing here blocks a frame and no other thread ever touches game
// state: a request changes only when the engine polls, at the start of a frame, or on Abort.
//
//   Routine Send(std::string url) {
//       auto request = Http::PostForm(url, {{"gameId", "7"}, {"name", "a b"}}, {.timeoutMs = 10000});
//       auto wait = WaitForRequest(request);     // non-trivial: build it in a named local
//       co_yield std::move(wait);
//       if (!request->IsNetworkError() && request->ResponseCode() == 200) Use(request->Text());
//   }
//
// Every request: Content-Type application/x-www-form-urlencoded, the body sent in one piece
// with its Content-Length (chunked only when asked), no 100-continue handshake unless asked,
// http and https only, redirects not followed, TLS with peer and host verification always on,
// and a cap on the response body (HttpOptions::maxResponseBytes) so a huge reply cannot eat
// memory. A request whose URL is not http(s), whose extra headers are not well formed, or that is
// made while no engine runs, is done at once with a network error.
//
// The poller is an engine system added on the first PostForm. Each frame it hands at most a few
// new requests to libcurl (a burst is spread over some frames, so opening connections never
// eats a frame), then lets libcurl work only if a socket is ready or one of its timers is due.
// Requests still running when the engine shuts down are aborted ("aborted"). The process's first
// request starts libcurl (about a millisecond), its first TLS connection the TLS library's
// context machinery (a few milliseconds), once each; a later handshake costs well under 1 ms.
//
// The browser build (emscripten) sends the same requests through emscripten_fetch, asynchronous
// on the browser's event loop; a reply that arrives between two frames is applied when the engine
// polls at the start of the next one, so the rule above holds there too. The browser owns what
// libcurl is told on the desktop: TLS and whom it trusts (caFile is not used), connections
// (connectTimeoutMs, chunkedTransfer and useHttpContinue are not used; the body goes with its
// Content-Length) and redirects (followed, under CORS). The server must allow the page's origin
// (CORS), and a request with headers of its own (HttpOptions::headers) is one the browser asks
// the server about first (a preflight): the server must list those headers in its
// Access-Control-Allow-Headers. WaitForNetwork and Settle return at once there: nothing can
// arrive before the frame has returned to the browser.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Routine.h"

namespace Platform {

struct HttpOptions {
    int timeoutMs = 0;             // whole transfer; 0: no limit
    int connectTimeoutMs = 0;      // connection set-up; 0: libcurl's default (300 s); not in a browser
    bool chunkedTransfer = false;  // send the body with Transfer-Encoding: chunked
    bool useHttpContinue = false;  // send Expect: 100-continue and wait for the server's go
    size_t maxResponseBytes = size_t{4} << 20; // a longer body fails: "response too large"
    std::string caFile;            // PEM certificates to trust instead of the system's (private CAs); not in a browser
    // More request headers, sent in this order. A name is an HTTP token and not one of those the
    // transport sets itself (Content-Type, Content-Length, Transfer-Encoding, Expect, Host); a
    // value has no control character but tab. A request with any other is done at once with the
    // error "invalid header", so nothing can be smuggled into the request.
    std::vector<std::pair<std::string, std::string>> headers;
};

// Field names and values in order; URL-encoded as they stand.
using HttpForm = std::vector<std::pair<std::string, std::string>>;

// One request, shared by the caller and the poller. Main thread only.
class HttpRequest {
public:
    struct Transfer; // the transport's side, private to the poller
    HttpRequest();
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Finished: success, HTTP error or transport error.
    bool IsDone() const { return _done; }
    // The HTTP status; 0 when no complete response arrived (then IsNetworkError is true).
    long ResponseCode() const { return _responseCode; }
    // The response body ("" on a network error).
    const std::string& Text() const { return _text; }
    // Transport error text, "" when a response arrived. "timed out" for a time-out, "aborted"
    // after Abort or the engine's end, "response too large" over the body cap.
    const std::string& Error() const { return _error; }
    // No (complete) HTTP response: connect failure, time-out, reset, abort, body cap.
    bool IsNetworkError() const { return _done && !_error.empty(); }
    // Ends the transfer now; the request is done with the error "aborted". No effect once done.
    void Abort();

    const std::string& Url() const { return _url; }

private:
    friend class Http;
    friend class HttpSystem;
    void Succeed(long code, std::string text);
    void Fail(std::string error);

    std::string _url;
    bool _done = false;
    long _responseCode = 0;
    std::string _text;
    std::string _error;
    std::unique_ptr<Transfer> _transfer;
};

class HttpTransport; // platform/os/HttpTransport.h

class Http {
public:
    static std::shared_ptr<HttpRequest> PostForm(const std::string& url, const HttpForm& form,
                                                 const HttpOptions& options = {});
    // application/x-www-form-urlencoded: letters, digits and *-._ stay, space is '+', every
    // other byte is %XX (upper-case hex); fields joined with '&' in order.
    static std::string UrlEncode(const HttpForm& form);
    // Whether a header may go into HttpOptions::headers (see there).
    static bool IsValidHeader(const std::string& name, const std::string& value);
    // Requests of the current engine that are not done yet.
    static size_t InFlight();
    // Waits on the network sockets for at most maxMs (less when something arrives). Only for
    // tests and tools that have nothing else to do between frames; never call it in a frame.
    // Returns at once in a browser.
    static void WaitForNetwork(int maxMs);
    // Lets the requests in flight run to their end (each ends by its own time-out at the latest),
    // for at most maxMs of wall time, between two frames. For runs on a virtual clock: they must
    // not run ahead of the network, or what a peer answers would depend on the machine's load.
    // Returns at once in a browser, where replies arrive only between frames.
    static void Settle(int maxMs);
    // Settle for a loop that must not block (a browser's, whose replies arrive only between its
    // callbacks): starts what waits and takes in the replies that have arrived, without waiting.
    // True when nothing is in flight; a virtual clock steps only then, and tries again next time.
    static bool Settled();
    // Carries the current engine's requests over `transport` from now on (null: the platform's
    // own again), for tests that script the network on the engine's virtual clock. Requests in
    // flight are aborted first. Nothing happens while no engine runs; the engine's end drops it.
    static void UseTransport(std::unique_ptr<HttpTransport> transport);
};

// A wait instruction that resumes a routine once the request is done. It holds a predicate, so
// it is not trivially destructible: build it in a named local and yield std::move(it).
inline WaitInstruction WaitForRequest(std::shared_ptr<HttpRequest> request) {
    return WaitUntil([request = std::move(request)] { return !request || request->IsDone(); });
}

} // namespace Platform
