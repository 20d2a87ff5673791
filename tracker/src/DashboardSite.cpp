#include "DashboardSite.h"

#include <cstdio>
#include <optional>

#include "tracker/Games.h"
#include "tracker/Secrets.h"
#include "tracker/Stats.h"
#include "tracker/Text.h"

namespace Tracker {

namespace http = boost::beast::http;

namespace {

// A page of ours: never cached, never telling other sites where it was, no script, no frames.
Reply HtmlReply(unsigned status, std::string body, const std::string& cookie = {}) {
    Reply r{status, std::move(body), "text/html; charset=utf-8"};
    r.headers = {{"Cache-Control", "no-store"},
                 {"Referrer-Policy", "no-referrer"},
                 {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:"}};
    if (!cookie.empty()) r.headers.emplace_back("Set-Cookie", cookie);
    return r;
}

Reply Unavailable(const std::string& why) {
    std::fprintf(stderr, "tracker: dashboard: %s\n", Printable(why, 500).c_str());
    return HtmlReply(503, "<!doctype html><title>Tracker</title><p>Storage unavailable.</p>");
}

} // namespace

DashboardSite::DashboardSite(std::string adminToken, AdminRunner admin) : _token(std::move(adminToken)), _admin(std::move(admin)) {}

bool DashboardSite::Serves(std::string_view path) { return path == "/dashboard" || path.starts_with("/dashboard/"); }

void DashboardSite::Handle(const HttpRequest& request, std::string_view path, std::string_view query, Respond respond) {
    if (_token.empty()) return respond(JsonReply(404, kBadRequest, "the dashboard is off (no admin token configured)"));
    if (request.method() != http::verb::get) return respond(JsonReply(405, kBadRequest, "use GET"));
    std::string given = QueryValue(query, "token");
    const bool fromQuery = !given.empty();
    if (given.empty()) {
        auto auth = request.find(http::field::authorization);
        if (auth != request.end() && auth->value().starts_with("Bearer ")) given = std::string(auth->value().substr(7));
    }
    if (given.empty()) {
        auto cookie = request.find(http::field::cookie);
        if (cookie != request.end())
            given = CookieValue(std::string_view(cookie->value().data(), cookie->value().size()), "tracker_admin");
    }
    if (given.empty() || !SecretEquals(given, _token))
        return respond(HtmlReply(401, "<!doctype html><title>Tracker</title><p>Admin token required.</p>"));
    // The token moves into a cookie so that links and the history carry no secret.
    const std::string cookie = fromQuery ? "tracker_admin=" + given + "; HttpOnly; SameSite=Strict; Path=/dashboard" : "";

    std::optional<int64_t> gameId;
    if (path.starts_with("/dashboard/game/")) {
        const std::string_view id = path.substr(16);
        if (id.empty() || id.size() > 15 || id.find_first_not_of("0123456789") != std::string::npos)
            return respond(JsonReply(404, kBadRequest, "no such game"));
        gameId = std::stoll(std::string(id));
    } else if (path != "/dashboard" && path != "/dashboard/") {
        return respond(JsonReply(404, kBadRequest, "no such page"));
    }
    _admin([respond = std::move(respond), gameId, cookie](Db* db, const std::string& error) {
        if (!error.empty()) return respond(Unavailable(error));
        Reply reply;
        try {
            if (!gameId) {
                reply = HtmlReply(200, DashboardIndexPage(ListGames(*db)), cookie);
            } else if (auto game = FindGame(*db, std::to_string(*gameId))) {
                reply = HtmlReply(200, DashboardGamePage(GameStats(*db, *game)), cookie);
            } else {
                reply = HtmlReply(404, "<!doctype html><title>Tracker</title><p>No such game.</p>", cookie);
            }
        } catch (const std::exception& e) {
            reply = Unavailable(e.what());
        }
        respond(std::move(reply));
    });
}

} // namespace Tracker
