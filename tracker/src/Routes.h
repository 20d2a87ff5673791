#pragma once
// What the server answers to a request once the session has read it: the protocol under the
// base path (CORS, the method, the per-address rate limit, then the service), the dashboard, or
// 404; and what it answers to a request the HTTP parser refused. Every reply comes back whole
// (status, headers, body), so the session only reads and writes. Private to the tracker's sources.
#include <boost/beast/core/error.hpp>

#include <memory>
#include <optional>
#include <string>

#include "DashboardSite.h"
#include "Http.h"
#include "tracker/RateLimiter.h"
#include "tracker/Server.h"
#include "tracker/Service.h"

namespace Tracker {

class Routes {
public:
    Routes(const ServerOptions& options, RateLimiter& perAddress, Service& service, AdminRunner admin);

    // The client's address: the peer's, or X-Forwarded-For's last hop when that is trusted.
    std::string ClientAddress(const HttpRequest& request, const std::string& peer) const;
    // The reply to a request the parser refused (`partial` is what it had read), or none when
    // there is nothing to answer (end of stream, time-out, reset).
    std::optional<Reply> Refusal(boost::beast::error_code ec, const HttpRequest& partial) const;
    void Handle(const HttpRequest& request, const std::string& client, Respond respond);
    // The path of a request the parser refused, for the log: what it had read of the target, else
    // the request line's target in the raw bytes received; "" when there is none.
    static std::string RefusedPath(const HttpRequest& partial, std::string_view received);

private:
    // The page origin that may read the reply to `r`, "" for none.
    std::string AllowedOrigin(const HttpRequest& r) const;
    bool UnderBase(std::string_view path) const;
    // The client reached the proxy in front of us over TLS, as a trusted proxy says.
    bool ForwardedOverTls(const HttpRequest& r) const;

    const ServerOptions& _opt;
    RateLimiter& _perAddress;
    Service& _service;
    DashboardSite _dashboard;
};

// The access log's line for one reply, on stderr: paths only (queries may carry the admin token,
// bodies carry the game's key), the client's bytes escaped.
void LogAccess(const std::string& client, std::string_view path, unsigned status, double ms);

} // namespace Tracker
