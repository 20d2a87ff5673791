/*
 * Turns the program's arguments into one action: running the HTTP tracker service until a stop
 * signal comes, or a single admin command on games, A/B tests, figures or player data. Parsing
 * fills a set of local variables, and the subcommand that was parsed decides which of them are
 * used. Serving hands its options to a server, which gets the database's name rather than a
 * connection. The other commands share one connection, opened read-only when the arguments ask for
 * no change. Results go to stdout and errors to stderr, and the exit code is 0 for success, 2 for
 * a wrong invocation and 1 for any other failure.
 */
#include "tracker/CommandLine.h"

#include <CLI/CLI.hpp>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "tracker/Database.h"
#include "tracker/Games.h"
#include "tracker/Server.h"
#include "tracker/Stats.h"
#include "tracker/Text.h"

namespace Tracker {

namespace {

// Marks a mistake in the arguments, as opposed to a failure while working. It derives from
// std::runtime_error, so its handler in RunCommandLine has to stand before the one for
// std::exception, or these errors would exit with 1 instead of 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The option wins over the environment variable, and having neither is a usage error. Both Serve
// and Open resolve the database through here, so the rule is the same for each command.
std::string DbOrEnv(const std::string& db) {
    if (!db.empty()) return db;
    if (const char* env = std::getenv("ROOFSHOT_TRACKER_DB")) return env;
    throw UsageError("no database: give --db PATH_OR_URL (or set ROOFSHOT_TRACKER_DB)");
}

// A command that changes something brings the schema up to date first; one that only reads opens
// the database read-only and leaves it as it is (a read-only copy, a replica), so it needs the
// schema this program knows.
std::unique_ptr<Db> Open(const std::string& db, DbAccess access) {
    // The access mode must match what the command will do: it decides both how the connection is
    // opened and whether the schema may be changed. A schema that does not fit stops a reading
    // command here, before any query runs.
    auto conn = OpenDb(DbOrEnv(db), access);
    if (access == DbAccess::ReadOnly) RequireLatestSchema(*conn);
    else Migrate(*conn);
    return conn;
}

// Empty text means the option was not given and yields nullopt, while "{}" yields an empty object;
// callers rely on that difference. Parsing runs with exceptions off, so malformed text gives a
// discarded value that fails is_object() and gets the same message as valid JSON of another kind,
// such as [1].
std::optional<Json> JsonOption(const std::string& text, const char* option) {
    if (text.empty()) return std::nullopt;
    Json j = Json::parse(text, nullptr, false);
    if (!j.is_object()) throw UsageError(std::string(option) + " takes a JSON object");
    return j;
}

// Returns a copy of the game or throws, so callers need no check of their own. An unknown game
// counts as a usage error and exits with 2.
Game RequireGame(Db& db, const std::string& idOrName) {
    auto g = FindGame(db, idOrName);
    if (!g) throw UsageError("no game \"" + idOrName + "\"");
    return *g;
}

// Writes host and port into the options only after both have passed, so a refused text leaves them
// as they were.
void ParseListen(const std::string& listen, ServerOptions& o) {
    // The last colon separates the port, because an IPv6 host has colons itself: "[::1]:8080"
    // splits into "[::1]" and "8080", and the brackets then come off to leave "::1".
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos) throw UsageError("--listen takes HOST:PORT");
    std::string host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = listen.substr(colon + 1);
    // The length and digit tests come before std::stoi and keep it from throwing: five digits are
    // at most 99999, which fits an int and is then held against 65535. That bound also makes the
    // later cast to uint16_t lossless.
    if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535)
        throw UsageError("--listen takes HOST:PORT with a port from 0 to 65535");
    o.host = host;
    o.port = static_cast<uint16_t>(std::stoi(port));
}

// Checks all options first, then blocks the signals, then starts the server and sleeps until a
// signal asks it to stop. Wrong options therefore end the command before a server exists. Errors
// leave as exceptions, which RunCommandLine turns into an exit code.
int Serve(ServerOptions options, const std::string& listen, const std::string& tokenFile) {
    options.db = DbOrEnv(options.db);
    ParseListen(listen, options);
    // The length test must come first, since size() - 8 would wrap around for a shorter path.
    // "/tracker" is exactly 8 characters and so the shortest path accepted; "/api/tracker" passes
    // too.
    if (options.basePath.size() < 8 || options.basePath.front() != '/' ||
        options.basePath.compare(options.basePath.size() - 8, 8, "/tracker") != 0)
        throw UsageError("--base-path must start with / and end in /tracker");
    for (const std::string& origin : options.corsOrigins)
        if (!IsCorsOrigin(origin))
            throw UsageError("--cors-origin takes an origin as a browser sends it (http://host:port, lower case, no path) or *; not \"" +
                             origin + "\"");
    // The token is looked for in a fixed order: the option, the first line of the file, then the
    // environment. The file is not even opened when the option is given, and an empty first line
    // falls through to the environment.
    if (options.adminToken.empty() && !tokenFile.empty()) {
        std::ifstream in(tokenFile);
        if (!in) throw std::runtime_error("cannot read " + tokenFile);
        std::getline(in, options.adminToken);
    }
    if (options.adminToken.empty())
        if (const char* env = std::getenv("ROOFSHOT_TRACKER_ADMIN_TOKEN")) options.adminToken = env;
    // No token at all is allowed and leaves the dashboard off; only a token that is present but
    // short is refused.
    if (!options.adminToken.empty() && options.adminToken.size() < 16)
        throw UsageError("the admin token needs at least 16 characters");

    // The worker threads inherit this mask; only the main thread takes the stop signals.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // This has to happen before the server is made, as threads take over the mask of the thread
    // that creates them. Blocked signals stay pending until sigwait below collects them;
    // unblocked, their default action would end the process at once, with requests still in
    // progress.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Writing to a connection the peer has closed raises SIGPIPE, whose default action ends the
    // process. Ignored, the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);

    Server server(options);
    server.Start();
    // Printed after Start, so a caller that reads this line knows the server has been started. The
    // flush matters when stdout is a pipe or file: it is fully buffered then, and the line would
    // otherwise sit in the buffer while the server runs.
    std::printf("listening on %s\n", server.Url().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "tracker: storage %s, dashboard %s, %zu connections at most\n",
                 IsPostgresUrl(options.db) ? "PostgreSQL" : "SQLite", options.adminToken.empty() ? "off" : "on at /dashboard",
                 server.MaxConnections());
    int signalNumber = 0;
    // Sleeps until SIGINT or SIGTERM arrives. Both stay blocked afterwards, so a second one does
    // not cut the shutdown short.
    sigwait(&stop, &signalNumber);
    std::fprintf(stderr, "tracker: stopping (finishing the requests in progress)\n");
    server.Stop();
    server.Wait();
    std::fprintf(stderr, "tracker: stopped\n");
    return 0;
}

} // namespace

// The options are bound by reference to the locals declared here, and app.parse writes into them.
// Several subcommands share variables such as name, settings and json; that works because exactly
// one subcommand is accepted per run, so each variable has one meaning at a time.
int RunCommandLine(int argc, char** argv) {
    CLI::App app{"roofshot-tracker: the tracker service and its admin commands"};
    app.require_subcommand(1);
    std::string db;
    auto addDb = [&](CLI::App* sub) { sub->add_option("--db", db, "SQLite file or postgresql:// URL (or ROOFSHOT_TRACKER_DB)"); };

    ServerOptions options;
    std::string listen = "127.0.0.1:8080", tokenFile;
    // These limits are parsed into plain numbers that start from the defaults in ServerOptions,
    // and are copied back once serve is known to be the command. A new option of this kind needs
    // both halves, or its value is dropped.
    double ratePerAddress = options.ratePerAddress, ratePerDevice = options.ratePerDevice;
    int timeoutMs = static_cast<int>(options.requestTimeout.count());
    int answerMs = static_cast<int>(options.answerWithin.count()), dbTimeoutMs = static_cast<int>(options.dbTimeout.count());
    int stopMs = static_cast<int>(options.stopWithin.count());
    auto serve = app.add_subcommand("serve", "Serve the tracker protocol over HTTP");
    addDb(serve);
    serve->add_option("--listen", listen, "HOST:PORT (port 0 picks a free one)");
    serve->add_option("--admin-token", options.adminToken, "Token for /dashboard (or ROOFSHOT_TRACKER_ADMIN_TOKEN); none: off");
    serve->add_option("--admin-token-file", tokenFile, "Read the admin token from the file's first line");
    serve->add_option("--base-path", options.basePath, "Path of the protocol; ends in /tracker");
    serve->add_option("--threads", options.threads, "Event-loop threads (0: one per core, at most 8)");
    serve->add_option("--max-connections", options.maxConnections, "Open connections at most");
    serve->add_option("--max-body", options.maxBodyBytes, "Request body bytes at most");
    serve->add_option("--request-timeout-ms", timeoutMs, "Time for one request, and the keep-alive idle time");
    serve->add_option("--answer-within-ms", answerMs,
                      "A write not committed by then is answered -1, try later (below the client's 10 s)")
        ->check(CLI::Range(100, 600000));
    serve->add_option("--db-timeout-ms", dbTimeoutMs, "Bound on every database call and transaction")->check(CLI::Range(100, 600000));
    serve->add_option("--stop-within-ms", stopMs, "On SIGTERM, time for the requests in progress to finish")
        ->check(CLI::Range(0, 600000));
    serve->add_option("--max-connections-per-address", options.maxConnectionsPerAddress,
                      "Open connections from one client address at most (0: no cap; off with --trust-forwarded-for)");
    serve->add_option("--rate-per-address", ratePerAddress, "Requests a second per client address (0: no limit)");
    serve->add_option("--rate-per-device", ratePerDevice, "Requests a second per device or player (0: no limit)");
    serve->add_option("--max-step-names", options.maxStepNames, "Different progress step names a game may create");
    serve->add_flag("--trust-forwarded-for", options.trustForwardedFor, "Client address from X-Forwarded-For (behind nginx)");
    // An option bound to a vector would otherwise take all the values that follow it. With extra
    // arguments off, each --cors-origin takes one value and is repeated for more.
    serve->add_option("--cors-origin", options.corsOrigins,
                      "Pages of this origin (http://host:port) may read the replies; repeatable; * for every origin")
        ->allow_extra_args(false);
    serve->add_flag("--access-log", options.accessLog, "One line per request on stderr (address, path, status, time)");

    auto game = app.add_subcommand("game", "Register and configure games");
    game->require_subcommand(1);
    std::string name, gameSettings, settings;
    auto gameAdd = game->add_subcommand("add", "Register a game; prints its id and secret key");
    addDb(gameAdd);
    gameAdd->add_option("NAME", name)->required();
    gameAdd->add_option("--game-settings", gameSettings, "JSON object (over the defaults)");
    gameAdd->add_option("--settings", settings, "Remote settings, a JSON object");
    bool json = false;
    auto gameList = game->add_subcommand("list", "List the games");
    addDb(gameList);
    gameList->add_flag("--json", json);
    auto gameSet = game->add_subcommand("settings", "Show or replace a game's settings");
    addDb(gameSet);
    gameSet->add_option("GAME", name, "id or name")->required();
    gameSet->add_option("--game-settings", gameSettings, "JSON object replacing the game settings");
    gameSet->add_option("--settings", settings, "JSON object replacing the remote settings");
    std::string testName, weights;
    // 0 stands for "no --group given".
    int group = 0;
    bool stopTest = false, startTest = false;
    auto abtest = game->add_subcommand("abtest", "List, add, configure, stop or restart a game's A/B tests");
    addDb(abtest);
    abtest->add_option("GAME", name, "id or name")->required();
    abtest->add_option("TEST", testName, "test name (none: list the tests)");
    abtest->add_option("--weights", weights, "Create TEST with groups 1..n weighted so, e.g. 50,50");
    abtest->add_option("--group", group, "Group whose settings --game-settings/--settings set");
    abtest->add_option("--game-settings", gameSettings, "JSON object laid over the game settings for the group");
    abtest->add_option("--settings", settings, "JSON object laid over the remote settings for the group");
    abtest->add_flag("--stop", stopTest, "Stop the test");
    abtest->add_flag("--start", startTest, "Restart a stopped test");

    auto rollup = game->add_subcommand("rollup", "Count a game's levels' roll-up again from its progress records (after a bulk load)");
    addDb(rollup);
    rollup->add_option("GAME", name, "id or name")->required();

    int days = 30;
    auto stats = app.add_subcommand("stats", "A game's figures");
    addDb(stats);
    stats->add_option("GAME", name, "id or name")->required();
    stats->add_flag("--json", json, "One JSON object");
    stats->add_option("--days", days, "The last N days (default 30)")->check(CLI::Range(1, 3650));
    std::string fromDay, toDay, clientVersion, csvTable, jsonTable;
    stats->add_option("--from", fromDay, "First day, YYYY-MM-DD (UTC)");
    stats->add_option("--to", toDay, "Last day, YYYY-MM-DD (UTC; default today, or --days after --from)");
    stats->add_option("--client-version", clientVersion, "Only players of this client version");
    stats->add_option("--csv", csvTable, "Print one table as CSV (its name as in the JSON: retention, levels, ab_outcomes, ...)");
    stats->add_option("--table", jsonTable, "Print one table as a JSON array");

    auto player = app.add_subcommand("player", "Player data");
    player->require_subcommand(1);
    std::string device, forgetGame;
    auto forget = player->add_subcommand("forget", "Erase everything stored for a device");
    addDb(forget);
    forget->add_option("DEVICE", device)->required();
    forget->add_option("--game", forgetGame, "Only in this game (id or name)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11's exit prints the help or the error and returns its own code. Asking for help
        // gives 0; each other code becomes 2, the same as a UsageError.
        return app.exit(e) == 0 ? 0 : 2;
    }

    try {
        if (serve->parsed()) {
            options.db = db;
            options.ratePerAddress = ratePerAddress;
            // Bursts have no option of their own and follow the rate: 10 requests a second allow a
            // burst of 20 per address, and 30 per device below.
            options.burstPerAddress = ratePerAddress * 2;
            options.ratePerDevice = ratePerDevice;
            options.burstPerDevice = ratePerDevice * 3;
            // Values under 100 are raised to 100 here rather than refused, so 20 becomes 100; the
            // other time-outs are held to their ranges during parsing.
            options.requestTimeout = std::chrono::milliseconds(std::max(100, timeoutMs));
            options.answerWithin = std::chrono::milliseconds(answerMs);
            options.dbTimeout = std::chrono::milliseconds(dbTimeoutMs);
            options.stopWithin = std::chrono::milliseconds(stopMs);
            return Serve(options, listen, tokenFile);
        }
        const bool changesGame = !gameSettings.empty() || !settings.empty();
        const bool changesTest = !testName.empty() && (!weights.empty() || group != 0 || changesGame || stopTest || startTest);
        // Naming a TEST without any changing option is still a read. An option added later that
        // writes must be counted in changesGame or changesTest, or its command would run on a
        // read-only connection.
        const bool reads = stats->parsed() || gameList->parsed() || (gameSet->parsed() && !changesGame) || (abtest->parsed() && !changesTest);
        auto conn = Open(db, reads ? DbAccess::ReadOnly : DbAccess::ReadWrite);
        if (gameAdd->parsed()) {
            // Both JSON texts are parsed before AddGame is entered, so a malformed one registers
            // no game.
            const NewGame g = AddGame(*conn, name, JsonOption(gameSettings, "--game-settings").value_or(Json::object()),
                                      JsonOption(settings, "--settings").value_or(Json::object()));
            std::cout << Json{{"game_id", g.id}, {"secret_key", g.secretKey}}.dump() << std::endl;
        } else if (gameList->parsed()) {
            Json list = Json::array();
            for (const Game& g : ListGames(*conn)) {
                if (json) list.push_back({{"game_id", g.id}, {"name", g.name}, {"created_at", g.createdAt}});
                else std::cout << g.id << "\t" << g.name << "\n";
            }
            if (json) std::cout << list.dump() << std::endl;
        } else if (gameSet->parsed()) {
            const Game g = RequireGame(*conn, name);
            // An option that was not given is passed as nullopt, not as an empty object. Both
            // texts are parsed before the call, so a bad second one leaves the first unapplied.
            if (changesGame) SetGameSettings(*conn, g.id, JsonOption(gameSettings, "--game-settings"), JsonOption(settings, "--settings"));
            // Read again after the change, so that the output shows what is stored and not what
            // was asked for.
            const Game now = RequireGame(*conn, name);
            std::cout << Json{{"game_id", now.id}, {"game_settings", now.gameSettings}, {"settings", now.settings}}.dump(2) << std::endl;
        } else if (abtest->parsed()) {
            const Game g = RequireGame(*conn, name);
            // Queries the tests anew on each call and returns a copy, so it also finds a test
            // added just before.
            auto find = [&]() -> std::optional<AbTest> {
                for (AbTest& t : ListAbTests(*conn, g.id))
                    if (t.name == testName) return t;
                return std::nullopt;
            };
            if (!testName.empty()) {
                // Creating comes before the lookup, which lets one command create a test and set
                // up a group in it. For "50,50" the loop collects the weights {50, 50}.
                if (!weights.empty()) {
                    std::vector<int> w;
                    std::stringstream in(weights);
                    for (std::string part; std::getline(in, part, ',');) {
                        // At most seven digits keeps std::stoi within an int. Signs, spaces and an
                        // empty part, as in "50,,50", are refused.
                        if (part.empty() || part.size() > 7 || part.find_first_not_of("0123456789") != std::string::npos)
                            throw UsageError("--weights takes whole numbers separated by commas");
                        w.push_back(std::stoi(part));
                    }
                    AddAbTest(*conn, g.id, testName, w);
                }
                auto t = find();
                if (!t) throw UsageError("no A/B test \"" + testName + "\" (create it with --weights)");
                if (group != 0 || !gameSettings.empty() || !settings.empty()) {
                    if (group == 0) throw UsageError("--game-settings and --settings need --group");
                    SetAbGroupSettings(*conn, t->id, group, JsonOption(gameSettings, "--game-settings"), JsonOption(settings, "--settings"));
                }
                // startTest doubles as the new state: --stop alone passes false, --start passes
                // true, and with both flags the start wins.
                if (stopTest || startTest) SetAbTestActive(*conn, t->id, startTest);
            }
            // Runs after the changes too, and lists all of the game's tests rather than just TEST.
            Json list = Json::array();
            for (const AbTest& t : ListAbTests(*conn, g.id)) {
                Json groups = Json::array();
                for (const AbGroup& gr : t.groups)
                    groups.push_back({{"group", gr.group}, {"weight", gr.weight}, {"game_settings", gr.gameSettings}, {"settings", gr.settings}});
                list.push_back({{"id", t.id}, {"name", t.name}, {"active", t.active}, {"groups", groups}});
            }
            std::cout << list.dump(2) << std::endl;
        } else if (rollup->parsed()) {
            const Game g = RequireGame(*conn, name);
            RebuildLevelRollup(*conn, g.id);
            // Folding comes after the rebuild so that it works on the new rows. This is the
            // variant that throws, so a failed fold is reported through the exit code instead of
            // merely being logged.
            FoldLevelRollup(*conn, g.id);
            std::cout << Json{{"game_id", g.id}, {"rolled_up", true}}.dump() << std::endl;
        } else if (stats->parsed()) {
            // The dates and the table name are checked before the figures are computed, so a typo
            // is answered without that work. A bad date arrives as std::invalid_argument and exits
            // with 2.
            const StatsFilter filter = StatsFilterOf(fromDay, toDay, days, clientVersion);
            // When both are given, --csv takes precedence over --table.
            const std::string table = !csvTable.empty() ? csvTable : jsonTable;
            const StatsTable* t = table.empty() ? nullptr : FindStatsTable(table);
            if (!table.empty() && !t) {
                std::string names;
                for (const StatsTable& each : StatsTables()) names += std::string(names.empty() ? "" : ", ") + each.name;
                throw UsageError("no table \"" + Printable(table, 64) + "\" (tables: " + names + ")");
            }
            const Json s = GameStats(*conn, RequireGame(*conn, name), filter);
            // t cannot be null here: a non-empty table name that was not found has already thrown.
            // For a table printed alone --json has no effect, and one absent from the figures
            // prints as [].
            if (!csvTable.empty()) std::cout << TableCsv(s, *t) << std::flush;
            else if (t) std::cout << s.value(t->name, Json::array()).dump() << std::endl;
            else std::cout << (json ? s.dump() + "\n" : StatsText(s)) << std::flush;
        } else if (forget->parsed()) {
            // Left empty, it puts no game restriction on the erasure. A --game that does not exist
            // throws before anything is erased.
            std::optional<int64_t> only;
            if (!forgetGame.empty()) only = RequireGame(*conn, forgetGame).id;
            const int n = ForgetPlayer(*conn, device, only);
            std::cout << Json{{"players_erased", n}}.dump() << std::endl;
        }
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "roofshot-tracker: %s\n", e.what());
        return 2;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "roofshot-tracker: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "roofshot-tracker: %s\n", e.what());
        return 1;
    }
}

} // namespace Tracker
