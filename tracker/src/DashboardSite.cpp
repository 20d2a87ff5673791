/*
 * Answers GET requests under /dashboard for holders of the admin token. Handle first settles what
 * needs no database: whether a token is configured, the method, a token in the query, the shape of
 * the path and the day filter. The rest runs in a callback handed to the admin runner, which gets
 * a Db and an error text, checks the session and builds the page or download. A token in the query
 * goes to LogIn instead, which stores a session row and redirects; later requests show that
 * session's cookie, or the token as a Bearer header.
 */
#include "DashboardSite.h"

#include <cstdio>
#include <optional>

#include "tracker/ErrorLog.h"
#include "tracker/Games.h"
#include "tracker/Secrets.h"
#include "tracker/Stats.h"
#include "tracker/Text.h"

namespace Tracker {

namespace http = boost::beast::http;

namespace {

constexpr const char* kSessionCookie = "tracker_session";

// A page of ours: never cached, never telling other sites where it was, no script, never in a
// frame of another page.
Reply HtmlReply(unsigned status, std::string body) {
    Reply r{status, std::move(body), "text/html; charset=utf-8"};
    // Under default-src 'none' a kind of content the policy does not list stays blocked, so a page
    // that gains a font or an outside image needs an entry here first.
    r.headers = {{"Cache-Control", "no-store"},
                 {"Referrer-Policy", "no-referrer"},
                 {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'none'"},
                 {"X-Frame-Options", "DENY"}};
    return r;
}

// A table of a page as a file to save: CSV (formulas disarmed) or the JSON array.
Reply ExportReply(const Json& stats, const Game& game, const std::string& table, const std::string& kind) {
    // Dereferenced without a check because Handle has already turned names unknown to
    // FindStatsTable into a 404; another caller must do the same.
    const StatsTable& t = *FindStatsTable(table);
    Reply r = kind == "csv" ? Reply{200, TableCsv(stats, t), "text/csv; charset=utf-8"}
                            : Reply{200, stats.value(t.name, Json::array()).dump(), "application/json"};
    // Built from the table's own name and the filter the stats report, not from the path's text.
    // The stats must hold filter.from and filter.to as strings.
    const std::string file = "game" + std::to_string(game.id) + "-" + t.name + "-" + stats["filter"]["from"].get<std::string>() + "-" +
                             stats["filter"]["to"].get<std::string>() + "." + kind;
    r.headers = {{"Cache-Control", "no-store"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Content-Disposition", "attachment; filename=\"" + file + "\""}};
    return r;
}

// The cause goes to the log only; the browser gets a fixed sentence, so no database error text
// reaches a page.
Reply Unavailable(const std::string& why) {
    LogError("dashboard: " + Printable(why, 500));
    return HtmlReply(503, "<!doctype html><title>Tracker</title><p>Storage unavailable.</p>");
}

Reply Unauthorised() { return HtmlReply(401, "<!doctype html><title>Tracker</title><p>Admin token required.</p>"); }

// The table holds a hash of the id, so the cookie's value is hashed for the lookup. A session
// expiring at 5000 passes at 4999 and fails at 5000, in line with LogIn's sweep. Use does not
// extend it.
bool SessionValid(Db& db, const std::string& id) {
    return !id.empty() &&
           !db.Run("SELECT 1 FROM admin_sessions WHERE id_hash = $1 AND expires_at > $2", {Sha256Hex(id), NowMs()}).empty();
}

} // namespace

DashboardSite::DashboardSite(std::string adminToken, std::chrono::milliseconds sessionLife, AdminRunner admin)
    : _token(std::move(adminToken)), _sessionLife(sessionLife), _admin(std::move(admin)) {}

bool DashboardSite::Serves(std::string_view path) { return path == "/dashboard" || path.starts_with("/dashboard/"); }

// The token in the address bar becomes a session: its id goes into an HttpOnly cookie and the
// browser is sent (303) to the same page without the query, so neither the address bar, the
// history nor a link carries the token, and the cookie holds nothing that outlives the session.
void DashboardSite::LogIn(std::string path, bool secure, Respond respond) {
    const int64_t life = _sessionLife.count();
    _admin([path = std::move(path), secure, life, respond = std::move(respond)](Db* db, const std::string& error) {
        if (!error.empty()) return respond(Unavailable(error));
        const std::string id = RandomHex(32);
        const int64_t now = NowMs();
        try {
            // Sessions that ran out are swept at each login, so the table does not keep growing
            // with dead rows.
            db->Run("DELETE FROM admin_sessions WHERE expires_at <= $1", {now});
            db->Run("INSERT INTO admin_sessions (id_hash, created_at, expires_at) VALUES ($1, $2, $3)", {Sha256Hex(id), now, now + life});
        } catch (const std::exception& e) {
            return respond(Unavailable(e.what()));
        }
        Reply r = HtmlReply(303, "<!doctype html><title>Tracker</title><p>Logged in.</p>");
        r.headers.emplace_back("Location", path);
        // Max-Age is in seconds while the life is in milliseconds: 3600000 gives 3600. The path
        // keeps the cookie off requests outside the dashboard.
        r.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Max-Age=" + std::to_string(life / 1000) +
                                                 "; Path=/dashboard; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : ""));
        respond(std::move(r));
    });
}

void DashboardSite::Handle(const HttpRequest& request, std::string_view path, std::string_view query, bool secure, Respond respond) {
    // Has to come before the comparisons below, or an empty Bearer value would be compared with an
    // empty token.
    if (_token.empty()) return respond(JsonReply(404, kBadRequest, "the dashboard is off (no admin token configured)"));
    if (request.method() != http::verb::get) return respond(JsonReply(405, kBadRequest, "use GET"));
    const std::string fromQuery = QueryValue(query, "token");
    if (!fromQuery.empty()) {
        if (!SecretEquals(fromQuery, _token)) return respond(Unauthorised());
        // The rest of the query (the page's days and version) stays on the address.
        std::string rest;
        // Copies the other parts as they came, still encoded: from=a&token=x&to=b gives
        // ?from=a&to=b. The loop ends because the last part sets at to one past the size.
        for (size_t at = 0; at <= query.size();) {
            size_t end = query.find('&', at);
            if (end == std::string_view::npos) end = query.size();
            const std::string_view part = query.substr(at, end - at);
            if (!part.empty() && !part.starts_with("token=") && part != "token")
                rest += (rest.empty() ? "?" : "&") + std::string(part);
            at = end + 1;
        }
        return LogIn(std::string(path) + rest, secure, std::move(respond));
    }
    // A wrong Bearer value is not refused at once: a session cookie sent along can still let the
    // request in. The 7 skips "Bearer " with its space.
    bool bearer = false;
    if (auto auth = request.find(http::field::authorization); auth != request.end() && auth->value().starts_with("Bearer "))
        bearer = SecretEquals(std::string_view(auth->value().data() + 7, auth->value().size() - 7), _token);
    std::string session;
    if (auto cookie = request.find(http::field::cookie); cookie != request.end())
        session = CookieValue(std::string_view(cookie->value().data(), cookie->value().size()), kSessionCookie);
    if (!bearer && session.empty()) return respond(Unauthorised());

    std::optional<int64_t> gameId;
    std::string notFound; // why the path is no page of ours
    std::string exportTable, exportKind; // a table's download: its name and csv or json
    if (path.starts_with("/dashboard/game/")) {
        // 16 is the length of "/dashboard/game/". For /dashboard/game/12/export/T.csv the id
        // becomes 12, the rest /export/T.csv, and the text between index 8 and the last dot, T,
        // the table.
        std::string_view id = path.substr(16);
        if (const size_t slash = id.find('/'); slash != std::string_view::npos) {
            const std::string_view rest = id.substr(slash);
            id = id.substr(0, slash);
            const size_t dot = rest.rfind('.');
            if (rest.starts_with("/export/") && dot != std::string_view::npos && dot > 8) {
                exportTable = std::string(rest.substr(8, dot - 8));
                exportKind = std::string(rest.substr(dot + 1));
            }
            // Anything else after the id, even a lone slash, leaves the kind empty and so ends up
            // here.
            if (!FindStatsTable(exportTable) || (exportKind != "csv" && exportKind != "json")) notFound = "no such page";
        }
        // Fifteen digits at most, and digits only, keep stoll from overflowing or throwing.
        if (id.empty() || id.size() > 15 || id.find_first_not_of("0123456789") != std::string::npos) notFound = "no such game";
        else gameId = std::stoll(std::string(id));
    } else if (path != "/dashboard" && path != "/dashboard/") {
        notFound = "no such page";
    }
    std::optional<StatsFilter> filter;
    std::string badFilter;
    try {
        filter = StatsFilterOf(QueryValue(query, "from"), QueryValue(query, "to"), 30, QueryValue(query, "version"));
    } catch (const std::invalid_argument& e) {
        badFilter = e.what();
    }
    // Past this point a request for a valid game path has its filter set, which the callback
    // relies on when it dereferences it. The index page uses no filter and ignores a bad one.
    if (gameId && notFound.empty() && !badFilter.empty())
        return respond(HtmlReply(400, "<!doctype html><title>Tracker</title><p>" + HtmlEscape(badFilter) + "</p>"));
    _admin([respond = std::move(respond), gameId, notFound, bearer, session, filter, exportTable, exportKind](Db* db, const std::string& error) {
        if (!error.empty()) return respond(Unavailable(error));
        Reply reply;
        try {
            // The session comes before the path's verdict, so an expired cookie gets a 401 whether
            // or not the page exists.
            if (!bearer && !SessionValid(*db, session)) {
                reply = Unauthorised();
            } else if (!notFound.empty()) {
                reply = JsonReply(404, kBadRequest, notFound);
            } else if (!gameId) {
                reply = HtmlReply(200, DashboardIndexPage(ListGames(*db)));
            } else if (auto game = FindGame(*db, std::to_string(*gameId)); game && !exportTable.empty()) {
                TryFoldLevelRollup(*db, game->id); // the new rows added up before the page reads them
                reply = ExportReply(GameStats(*db, *game, *filter), *game, exportTable, exportKind);
            } else if (game) {
                TryFoldLevelRollup(*db, game->id); // the new rows added up before the page reads them
                reply = HtmlReply(200, DashboardGamePage(GameStats(*db, *game, *filter)));
            } else {
                reply = HtmlReply(404, "<!doctype html><title>Tracker</title><p>No such game.</p>");
            }
        } catch (const std::exception& e) {
            reply = Unavailable(e.what());
        }
        // Sent outside the try block, so an exception from sending cannot lead to a second reply.
        respond(std::move(reply));
    });
}

} // namespace Tracker
