#pragma once
// The transport under the HTTP poller. Http.cpp keeps what every build shares (the requests, the
// queue of requests not started yet, the frame logic, ending everything with the engine); a
// transport carries the bytes: libcurl's multi interface on the desktop (HttpCurl.cpp), the
// browser's fetch in the web build (HttpFetch.cpp); exactly one of the two is compiled and
// MakeDefault gives it. Http::UseTransport puts another one under the current engine: tests use
// that for a network they script on the engine's virtual clock.
// Main thread only; nothing here changes a request: the poller applies what Work reports.
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Http.h"

namespace Platform {

// A request's running transfer as its transport keeps it. Dropping it ends the transfer and frees
// what the transport holds for it, whether it has finished or not.
struct HttpRequest::Transfer {
    virtual ~Transfer() = default;
};

// How a transfer ended: a response (error empty) or a transport error.
struct HttpOutcome {
    HttpRequest* request = nullptr; // not done yet: the poller holds it while its transfer lives
    long code = 0;
    std::string text;
    std::string error;
};

class HttpTransport {
public:
    // The platform's own: libcurl on the desktop, fetch in a browser.
    static std::unique_ptr<HttpTransport> MakeDefault();

    HttpTransport() = default;
    virtual ~HttpTransport() = default; // the poller drops every transfer first
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // False when no request can be made at all.
    virtual bool Available() const = 0;
    // The transfer of a new request, not started yet; null when it cannot be made. `body` is the
    // URL-encoded form.
    virtual std::unique_ptr<HttpRequest::Transfer> Prepare(HttpRequest& request, std::string body,
                                                           const HttpOptions& options) = 0;
    // Starts a prepared transfer; false when it could not be started.
    virtual bool Begin(HttpRequest::Transfer& transfer) = 0;
    // Moves the transfers on as far as they go without waiting and reports the ones that ended
    // since the last call. `onlyWhenDue`: look first whether anything happened at all (the
    // frame's poll, cheap when nothing did).
    virtual std::vector<HttpOutcome> Work(bool onlyWhenDue) = 0;
    // Whether Wait can block. A browser delivers replies only between frames, on its event loop,
    // so there it cannot; nor can a transport whose replies come on the engine's clock.
    virtual bool CanWait() const = 0;
    // Blocks for at most maxMs or until a transfer has something to do.
    virtual void Wait(int maxMs) = 0;
};

} // namespace Platform
