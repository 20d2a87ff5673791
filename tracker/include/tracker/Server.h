#pragma once
// The tracker's HTTP server (Boost.Beast on a fixed pool of event-loop threads): keep-alive,
// limits on header and body sizes, a deadline per request, a cap on open connections, a rate
// limit per client address, the protocol under the base path and the admin dashboard.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tracker {

struct ServerOptions {
    std::string db;               // SQLite path or postgresql:// URL
    std::string host = "127.0.0.1";
    uint16_t port = 0;            // 0 picks a free port
    std::string basePath = "/tracker";
    std::string adminToken;       // empty: dashboard off
    unsigned threads = 0;         // 0: one per core, at most 8
    size_t maxConnections = 1024; // lowered below the process's descriptor limit at start
    // Connections from one client address at most (0: no cap); not applied with
    // trustForwardedFor, where every connection comes from the proxy in front.
    size_t maxConnectionsPerAddress = 256;
    size_t maxBodyBytes = 256 * 1024;
    size_t maxHeaderBytes = 8 * 1024;
    std::chrono::milliseconds requestTimeout{10000}; // also the keep-alive idle time
    // A write the database has not committed by then is answered -1 (try later), well before
    // the client gives up (10 s); every database call and transaction ends within dbTimeout.
    std::chrono::milliseconds answerWithin{5000};
    std::chrono::milliseconds dbTimeout{2500};
    // Stop: how long the requests in progress may take to finish before the process exits.
    std::chrono::milliseconds stopWithin{10000};
    double ratePerAddress = 200; // requests a second; 0 = off
    double burstPerAddress = 400;
    double ratePerDevice = 10;
    double burstPerDevice = 30;
    size_t maxStepNames = 1000; // different progress step names a game may create
    // Behind nginx: the client address from X-Forwarded-For, and the scheme the client used from
    // X-Forwarded-Proto (https makes the dashboard's cookie Secure).
    bool trustForwardedFor = false;
    // How long a dashboard login lasts.
    std::chrono::milliseconds dashboardSession{std::chrono::hours(12)};
    bool accessLog = false;
    // How often the games are read again (off the event-loop threads); an unknown game id makes
    // it sooner, at most once a second.
    std::chrono::milliseconds gameRefresh{2000};
    // How often the levels' roll-up is added up for every game, so it stays small whether or not
    // anyone opens the dashboard (which adds it up before it reads).
    std::chrono::milliseconds rollupFold{std::chrono::minutes(10)};
    // Pages of these origins may read the protocol's replies (CORS): exact matches of the
    // browser's Origin header; "*" admits every origin, and only when given.
    std::vector<std::string> corsOrigins;
};

// What a browser sends in Origin: scheme://host[:port] in lower case, http or https, no path.
// "*" is also accepted (every origin).
bool IsCorsOrigin(std::string_view origin);

class Server {
public:
    explicit Server(ServerOptions options); // opens and migrates the database; throws on failure
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t Port() const;
    size_t MaxConnections() const; // the option, lowered below the descriptor limit
    std::string Url() const; // http://HOST:PORT/BASE
    void Start();            // serves on background threads
    void Wait();             // until Stop
    // Stops accepting, closes idle connections, lets the requests in progress finish (their
    // writes committed and answered, within stopWithin), then ends the threads.
    void Stop();
    // Reads the games now, so that admin changes serve at once; blocks on the database, so not
    // for the event-loop threads. False when the database cannot be read.
    bool RefreshGames();

    struct Impl; // the event loop and its connections, private to Server.cpp

private:
    std::unique_ptr<Impl> _impl;
};

} // namespace Tracker
