#include "Routes.h"

#include <boost/beast/core/string.hpp>

#include <cstdio>

#include "tracker/Text.h"

namespace Tracker {

namespace http = boost::beast::http;

namespace {

// A reply readable by the page of `origin` ("" for none); a preflight's also says what it may send.
void AllowOrigin(Reply& reply, const std::string& origin, bool preflight) {
    if (origin.empty()) return;
    reply.headers.emplace_back("Access-Control-Allow-Origin", origin);
    reply.headers.emplace_back("Vary", "Origin");
    if (!preflight) return;
    reply.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    reply.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, Idempotency-Key");
    reply.headers.emplace_back("Access-Control-Max-Age", "600");
}

} // namespace

Routes::Routes(const ServerOptions& options, RateLimiter& perAddress, Service& service, AdminRunner admin)
    : _opt(options), _perAddress(perAddress), _service(service), _dashboard(options.adminToken, options.dashboardSession, std::move(admin)) {}

bool Routes::ForwardedOverTls(const HttpRequest& r) const {
    if (!_opt.trustForwardedFor) return false;
    const auto proto = HeaderValue(r, "X-Forwarded-Proto");
    if (!proto) return false;
    // The last hop's word, as with X-Forwarded-For: the proxy next to us appends its own.
    std::string_view v = *proto;
    if (const size_t comma = v.rfind(','); comma != std::string_view::npos) v.remove_prefix(comma + 1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return boost::beast::iequals(boost::beast::string_view(v.data(), v.size()), "https");
}

bool Routes::UnderBase(std::string_view path) const {
    const std::string& base = _opt.basePath;
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

std::string Routes::ClientAddress(const HttpRequest& request, const std::string& peer) const {
    if (_opt.trustForwardedFor) {
        auto it = request.find("X-Forwarded-For");
        if (it != request.end()) {
            std::string_view v(it->value().data(), it->value().size());
            const size_t comma = v.rfind(',');
            if (comma != std::string_view::npos) v.remove_prefix(comma + 1);
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            if (!v.empty() && v.size() <= 64) return std::string(v);
        }
    }
    return peer;
}

// Protocol paths only (the dashboard is never for other pages), and only an origin on the
// configured list.
std::string Routes::AllowedOrigin(const HttpRequest& r) const {
    const auto& allowed = _opt.corsOrigins;
    if (allowed.empty()) return {};
    const auto it = r.find(http::field::origin);
    if (it == r.end()) return {};
    // The protocol's paths, and the 404 of a path that is none (a page pointed at the wrong URL then
    // sees the real error, not a CORS failure); never the dashboard.
    const std::string_view path = SplitTarget(TargetOf(r)).first;
    if (!UnderBase(path) && DashboardSite::Serves(path)) return {};
    const std::string origin(it->value());
    for (const std::string& a : allowed)
        if (a == origin || a == "*") return origin;
    return {};
}

std::optional<Reply> Routes::Refusal(boost::beast::error_code ec, const HttpRequest& partial) const {
    // An oversized body is refused once the header is in, so that reply can carry CORS too.
    if (ec == http::error::body_limit) {
        Reply r = JsonReply(413, kBadRequest, "request body too large");
        AllowOrigin(r, AllowedOrigin(partial), false);
        return r;
    }
    if (ec == http::error::header_limit) return JsonReply(431, kBadRequest, "request header too large");
    if (ec == http::error::bad_method || ec == http::error::bad_target || ec == http::error::bad_version ||
        ec == http::error::bad_field || ec == http::error::bad_value || ec == http::error::bad_content_length ||
        ec == http::error::bad_transfer_encoding || ec == http::error::bad_chunk || ec == http::error::bad_line_ending ||
        ec == http::error::bad_reason || ec == http::error::bad_obs_fold || ec == http::error::bad_chunk_extension)
        return JsonReply(400, kBadRequest, "malformed HTTP request");
    return std::nullopt;
}

void Routes::Handle(const HttpRequest& request, const std::string& client, Respond respond) {
    const auto [path, query] = SplitTarget(TargetOf(request));
    if (!UnderBase(path)) {
        if (DashboardSite::Serves(path)) return _dashboard.Handle(request, path, query, ForwardedOverTls(request), std::move(respond));
        Reply r = JsonReply(404, kBadRequest, "no such path");
        AllowOrigin(r, AllowedOrigin(request), false);
        return respond(std::move(r));
    }
    const std::string origin = AllowedOrigin(request);
    // A browser asks before a request it may not send unasked (one with headers of its own).
    if (request.method() == http::verb::options && request.find(http::field::origin) != request.end()) {
        if (origin.empty()) return respond(JsonReply(403, kBadRequest, "origin not allowed"));
        Reply r{204, "", ""};
        AllowOrigin(r, origin, true);
        return respond(std::move(r));
    }
    Respond answer = [origin, respond = std::move(respond)](Reply r) {
        AllowOrigin(r, origin, false);
        respond(std::move(r));
    };
    if (request.method() != http::verb::post) return answer(JsonReply(405, kBadRequest, "use POST"));
    if (!_perAddress.Allow(client)) return answer(JsonReply(429, kRetryLater, "too many requests from this address"));
    _service.Handle(path.substr(_opt.basePath.size()), request.body(), std::move(answer), HeaderValue(request, "Idempotency-Key"),
                    client);
}

std::string Routes::RefusedPath(const HttpRequest& partial, std::string_view received) {
    if (!partial.target().empty()) return std::string(SplitTarget(TargetOf(partial)).first);
    // METHOD SP TARGET SP VERSION, up to the first line end.
    const std::string_view line = received.substr(0, std::min(received.find('\n'), size_t{8192}));
    const size_t from = line.find(' ');
    if (from == std::string_view::npos) return {};
    std::string_view target = line.substr(from + 1);
    target = target.substr(0, std::min(target.find(' '), target.find('\r')));
    return std::string(SplitTarget(target).first);
}

void LogAccess(const std::string& client, std::string_view path, unsigned status, double ms) {
    std::fprintf(stderr, "tracker: %s %s %u %.1f ms\n", Printable(client).c_str(), Printable(path).c_str(), status, ms);
}

} // namespace Tracker
