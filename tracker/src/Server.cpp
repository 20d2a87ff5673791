#include "tracker/Server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <map>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Http.h"
#include "Routes.h"
#include "tracker/Committer.h"
#include "tracker/ErrorLog.h"
#include "tracker/Games.h"
#include "tracker/RateLimiter.h"
#include "tracker/Service.h"
#include "tracker/Stats.h"

namespace Tracker {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {
class Session;

// Demands a slash right after the base. With a base of "/v1", "/v1/x" passes, while "/v1" and
// "/v10/x" do not.
bool UnderBase(std::string_view path, const std::string& base) {
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

// The soft limit on open files raised to the hard one (a server needs one a connection); the
// limit now in force.
size_t RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? size_t{1} << 20 : static_cast<size_t>(limit.rlim_cur);
}

// Connections stay below the descriptor limit, leaving room for the database's connections,
// the listening socket, the event loop's own and files.
size_t ConnectionsWithin(size_t descriptors, size_t wanted) {
    const size_t reserve = descriptors > 256 ? 64 : descriptors / 4;
    return std::max<size_t>(1, std::min(wanted, descriptors - reserve));
}
}

struct Server::Impl {
    explicit Impl(ServerOptions o)
        : opt(std::move(o)), acceptor(ioc), perAddress(opt.ratePerAddress, opt.burstPerAddress) {
        const std::string url = opt.db;
        const DbTimeouts serving{opt.dbTimeout, opt.dbTimeout};
        auto open = [url, serving] { return OpenDb(url, serving); };
        {
            // Schema changes may take their time, but not for ever.
            auto db = OpenDb(url, {opt.dbTimeout, std::chrono::minutes(5)});
            Migrate(*db);
        }
        games = std::make_unique<GameDirectory>(open, opt.gameRefresh);
        CommitterOptions commits;
        commits.answerWithin = opt.answerWithin;
        commits.transactionTimeout = opt.dbTimeout;
        // The writer's commits only append to SQLite's log; a thread of its own copies the log
        // into the database file (the checkpoint), so no commit waits for that.
        writer = std::make_unique<Committer>(
            [open] {
                auto db = open();
                db->CheckpointElsewhere();
                return db;
            },
            commits);
        ServiceLimits limits;
        limits.ratePerDevice = opt.ratePerDevice;
        limits.burstPerDevice = opt.burstPerDevice;
        limits.maxStepNames = opt.maxStepNames;
        service = std::make_unique<Service>(*games, *writer, limits);
        // The dashboard's statistics may read much, within the time of one request.
        opener = [url, t = DbTimeouts{opt.dbTimeout, opt.requestTimeout}] { return OpenDb(url, t); };
        routes = std::make_unique<Routes>(opt, perAddress, *service, [this](AdminWork work) { Admin(std::move(work)); });

        maxConnections = ConnectionsWithin(RaiseDescriptorLimit(), opt.maxConnections);
        const auto address = net::ip::make_address(opt.host);
        tcp::endpoint endpoint(address, opt.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(net::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(net::socket_base::max_listen_connections);
    }

    void Accept();
    // Runs blocking admin work away from the event loop, one at a time.
    void Admin(AdminWork f) {
        net::post(adminPool, [this, f = std::move(f)]() mutable {
            std::lock_guard lock(adminMutex);
            std::string error;
            try {
                if (!adminDb || !adminDb->Healthy()) adminDb = opener();
            } catch (const std::exception& e) {
                adminDb.reset();
                error = e.what();
            }
            try {
                f(adminDb.get(), error);
            } catch (...) {
                InternalError("admin work", std::current_exception()); // the pool's thread goes on
            }
        });
    }

    // The games are read again on their own thread, never on an event-loop thread. The timer
    // ticks often enough to notice an unknown id within about a second.
    void ScheduleGames() {
        gamesTimer.expires_after(std::clamp<std::chrono::milliseconds>(opt.gameRefresh, std::chrono::milliseconds(10),
                                                                      std::chrono::seconds(1)));
        gamesTimer.async_wait([this](beast::error_code ec) {
            if (ec || stopping) return;
            FlushErrorLog(); // the count of a burst of errors that ended
            try {
                if (games->Due()) games->Refresh();
            } catch (...) {
                InternalError("reading the games", std::current_exception());
            }
            if (std::chrono::steady_clock::now() >= nextFold) {
                nextFold = std::chrono::steady_clock::now() + opt.rollupFold;
                FoldRollups();
            }
            ScheduleGames();
        });
    }

    // Every game's roll-up added up on the admin pool, beside the dashboard's pages; a fold that
    // fails (another process folds at the same time) leaves its rows for the next round.
    void FoldRollups() {
        Admin([](Db* db, const std::string&) {
            if (!db) return; // storage unavailable: the next round tries again
            for (const Game& game : ListGames(*db)) TryFoldLevelRollup(*db, game.id);
        });
    }

    void ScheduleCheckpoint() {
        checkpointTimer.expires_after(std::chrono::milliseconds(200));
        checkpointTimer.async_wait([this](beast::error_code ec) {
            if (ec || checkpointStopping) return;
            try {
                if (!checkpointDb || !checkpointDb->Healthy()) checkpointDb = OpenDb(opt.db, {opt.dbTimeout, opt.dbTimeout});
                checkpointDb->Checkpoint();
            } catch (const std::exception&) {
                checkpointDb.reset(); // the next tick tries again; the writer's backstop remains
            }
            ScheduleCheckpoint();
        });
    }

    // A connection is taken when under both caps: all connections, and those of its address.
    bool Admit(const net::ip::address& address) {
        if (connections.fetch_add(1) >= maxConnections) {
            --connections;
            return false;
        }
        if (opt.maxConnectionsPerAddress == 0 || opt.trustForwardedFor) return true;
        std::lock_guard lock(addressMutex);
        size_t& n = perAddressOpen[address];
        if (n >= opt.maxConnectionsPerAddress) {
            if (n == 0) perAddressOpen.erase(address);
            --connections;
            return false;
        }
        ++n;
        return true;
    }
    void Release(const net::ip::address& address) {
        if (opt.maxConnectionsPerAddress != 0 && !opt.trustForwardedFor) {
            std::lock_guard lock(addressMutex);
            auto it = perAddressOpen.find(address);
            if (it != perAddressOpen.end() && --it->second == 0) perAddressOpen.erase(it);
        }
        --connections;
    }

    // What /metrics reports of the requests: counts by path and status, latencies by path. The
    // paths are a fixed list, so a client cannot make up new series.
    static constexpr const char* kPathLabels[] = {"/initialize", "/updateSession", "/updatePlayerPushAttributes",
                                                  "/updatePlayerAbTestAttributes", "/updatePlayerAdvertiserId",
                                                  "/updatePlayerProgress", "/performance", "/dashboard", "/healthz",
                                                  "/metrics", "other"};
    static constexpr size_t kPaths = std::size(kPathLabels);
    size_t PathIndex(std::string_view path) const {
        std::string_view name = "other";
        if (UnderBase(path, opt.basePath)) name = path.substr(opt.basePath.size());
        else if (path == "/dashboard" || path.rfind("/dashboard/", 0) == 0) name = "/dashboard";
        else name = path;
        for (size_t i = 0; i + 1 < kPaths; ++i)
            if (name == kPathLabels[i]) return i;
        return kPaths - 1;
    }
    void Count(std::string_view path, unsigned status, double seconds) {
        const size_t i = PathIndex(path);
        latency[i]->Observe(seconds);
        std::lock_guard lock(countsMutex);
        ++counts[{i, status}];
    }
    std::string MetricsText();

    // Whether the database answers, for /healthz: one check at a time on a thread of its own,
    // every request that arrives meanwhile gets its outcome.
    void CheckHealth(std::function<void(bool ok)> answer) {
        {
            std::lock_guard lock(healthMutex);
            healthWaiters.push_back(std::move(answer));
            if (healthChecking) return;
            healthChecking = true;
        }
        net::post(healthPool, [this] {
            bool ok = false;
            try {
                if (!healthDb || !healthDb->Healthy()) healthDb = OpenDb(opt.db, {opt.dbTimeout, opt.dbTimeout});
                healthDb->Run("SELECT 1");
                ok = true;
            } catch (const std::exception&) {
                healthDb.reset();
            }
            std::vector<std::function<void(bool)>> waiting;
            {
                std::lock_guard lock(healthMutex);
                waiting.swap(healthWaiters);
                healthChecking = false;
            }
            for (auto& w : waiting) w(ok);
        });
    }

    void Register(const std::shared_ptr<Session>& s);
    void Unregister(Session* s) {
        std::lock_guard lock(sessionsMutex);
        sessions.erase(s);
    }
    void DrainSessions();

    ServerOptions opt;
    size_t maxConnections = 0; // the option, below the descriptor limit
    std::atomic<bool> draining{false}; // stopping: no new connections, no more keep-alive
    std::atomic<uint64_t> refusedConnections{0};
    std::mutex countsMutex; // held for a counter's update only
    std::map<std::pair<size_t, unsigned>, uint64_t> counts;
    std::vector<std::unique_ptr<Histogram>> latency = [] {
        std::vector<std::unique_ptr<Histogram>> h;
        for (size_t i = 0; i < kPaths; ++i)
            h.push_back(std::make_unique<Histogram>(std::vector<double>{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                                        0.5, 1, 2.5, 5, 10}));
        return h;
    }();
    std::mutex sessionsMutex;
    std::map<Session*, std::weak_ptr<Session>> sessions;
    std::mutex healthMutex;
    bool healthChecking = false;
    std::vector<std::function<void(bool)>> healthWaiters;
    std::unique_ptr<Db> healthDb; // on the health pool's thread only
    std::atomic<size_t> connections{0}; // outlives the event loop, whose handlers hold sessions
    std::mutex addressMutex;            // held for a count's update only
    std::map<net::ip::address, size_t> perAddressOpen;
    net::io_context ioc;
    // The event loop runs until Stop, also while no connection has an operation pending (all of
    // them waiting for their commits): an answer may still have to be sent.
    net::executor_work_guard<net::io_context::executor_type> keepRunning = net::make_work_guard(ioc);
    tcp::acceptor acceptor;
    net::steady_timer acceptPause{ioc}; // out of descriptors: accepting waits a moment
    bool acceptPaused = false;
    std::function<std::unique_ptr<Db>()> opener;
    std::unique_ptr<GameDirectory> games;
    std::unique_ptr<Committer> writer;
    std::unique_ptr<Service> service;
    RateLimiter perAddress;
    std::unique_ptr<Routes> routes;
    std::vector<std::thread> threads;
    net::thread_pool adminPool{1};
    // The games are read on a thread of their own, so a slow dashboard page never delays them.
    net::thread_pool gamesPool{1};
    net::steady_timer gamesTimer{gamesPool.get_executor()};
    std::chrono::steady_clock::time_point nextFold = std::chrono::steady_clock::now() + opt.rollupFold; // on the games pool's thread
    net::thread_pool healthPool{1};
    net::thread_pool checkpointPool{1};
    net::steady_timer checkpointTimer{checkpointPool.get_executor()};
    std::unique_ptr<Db> checkpointDb; // on the checkpoint pool's thread only, as is:
    bool checkpointStopping = false;
    bool stopping = false; // on the games pool's thread
    std::mutex adminMutex;
    std::unique_ptr<Db> adminDb;
    std::once_flag stopOnce;
};

namespace {

// RFC 9112, section 6: a request's body is framed by Content-Length or by a lone "chunked"
// coding, never both; any other coding, or a list of them, cannot be framed the same way by every
// proxy on the way (a request smuggled past one), so it is refused and the connection closed.
const char* FramingError(const http::request<http::string_body>& r) {
    const auto te = HeaderValue(r, "Transfer-Encoding");
    if (!te) return nullptr;
    if (r.version() < 11) return "Transfer-Encoding in an HTTP/1.0 request";
    if (r.find(http::field::content_length) != r.end()) return "both Transfer-Encoding and Content-Length";
    std::string_view v(*te);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (!beast::iequals(beast::string_view(v.data(), v.size()), "chunked")) return "Transfer-Encoding other than a lone chunked";
    return nullptr;
}

// One connection: reads a request, hands it to the routes, writes their reply, and again while
// the client keeps the connection. It holds the one catch of a request's handling.
class Session : public std::enable_shared_from_this<Session> {
public:
    // `address` was admitted (Server::Impl::Admit) and is released with the session.
    Session(tcp::socket&& socket, Server::Impl& server, net::ip::address address)
        : _server(server), _stream(std::move(socket)), _address(address), _peer(address.to_string()) {
        beast::error_code ec;
        _stream.socket().set_option(tcp::no_delay(true), ec);
    }
    ~Session() {
        _server.Unregister(this);
        _server.Release(_address);
    }

    void Start() {
        _server.Register(shared_from_this());
        net::dispatch(_stream.get_executor(), beast::bind_front_handler(&Session::Read, shared_from_this()));
    }

    // The server stops: a connection waiting for its next request closes now; one in the middle
    // of a request finishes it, and closes after the reply.
    void Drain() {
        net::post(_stream.get_executor(), [self = shared_from_this()] {
            if (self->_reading && !self->_parser->got_some()) self->_stream.cancel();
        });
    }

private:
    void Read() {
        if (_server.draining && _buffer.size() == 0) return Close();
        _reading = true;
        _answered = false;
        _path.clear();
        _client = _peer;
        _parser.emplace();
        _parser->header_limit(static_cast<uint32_t>(_server.opt.maxHeaderBytes));
        _parser->body_limit(_server.opt.maxBodyBytes);
        _stream.expires_after(_server.opt.requestTimeout);
        // The header first: its framing is judged before a byte of the body is read.
        http::async_read_header(_stream, _buffer, *_parser, beast::bind_front_handler(&Session::OnHeader, shared_from_this()));
    }

    void OnHeader(beast::error_code ec, size_t) {
        _reading = false;
        Guarded([&] {
            if (ec) return Receive(ec);
            if (const char* bad = FramingError(_parser->get())) {
                _started = std::chrono::steady_clock::now();
                _path = std::string(SplitTarget(TargetOf(_parser->get())).first);
                return Send(JsonReply(400, kBadRequest, bad), false); // and close: what follows cannot be framed
            }
            http::async_read(_stream, _buffer, *_parser, beast::bind_front_handler(&Session::OnRead, shared_from_this()));
        });
    }

    // The one catch at the session boundary: whatever escapes the handling of a request is
    // logged (one line) and answered 500 on a closing connection; the process goes on serving.
    template <class F> void Guarded(F&& handle) {
        try {
            handle();
        } catch (...) {
            try {
                Reply reply = InternalError(_path, std::current_exception());
                if (_writing) return Close(); // a reply is on its way already
                Send(std::move(reply), false);
            } catch (...) {
                Close();
            }
        }
    }

    // A reply made on another thread, sent from the session's own.
    void AnswerLater(Reply reply) {
        net::post(_stream.get_executor(), [self = shared_from_this(), reply = std::move(reply)]() mutable {
            self->Guarded([&] {
                if (!self->_answered) self->Send(std::move(reply), self->_keepAlive); // else the catch answered
            });
        });
    }

    void OnRead(beast::error_code ec, size_t) {
        Guarded([&] { Receive(ec); });
    }

    void Receive(beast::error_code ec) {
        _started = std::chrono::steady_clock::now();
        if (ec) {
            if (auto refusal = _server.routes->Refusal(ec, _parser->get())) {
                const auto received = _buffer.data();
                _path = Routes::RefusedPath(_parser->get(), std::string_view(static_cast<const char*>(received.data()), received.size()));
                return Send(std::move(*refusal), false);
            }
            return Close(); // end of stream, time-out, reset: nothing to answer
        }
        _request = _parser->release();
        _keepAlive = _request.keep_alive();
        _path = std::string(SplitTarget(TargetOf(_request)).first);
        _client = _server.routes->ClientAddress(_request, _peer);
        // The operator's two paths read the server itself; every other goes through the routes.
        if (_path == "/healthz") return Health();
        if (_path == "/metrics") return Metrics();
        _server.routes->Handle(_request, _client, [self = shared_from_this()](Reply reply) { self->AnswerLater(std::move(reply)); });
    }

    // For load balancers: 200 while serving and the database answers within its deadline, 503
    // otherwise (and while stopping, so that no new work is sent here).
    void Health() {
        if (_request.method() != http::verb::get && _request.method() != http::verb::head)
            return Send(JsonReply(405, kBadRequest, "use GET"), _keepAlive);
        if (_server.draining) return Send(Reply{503, R"({"status":"stopping"})", "application/json"}, false);
        auto self = shared_from_this();
        _server.CheckHealth([self](bool ok) {
            self->AnswerLater(ok ? Reply{200, R"({"status":"ok","database":"ok"})", "application/json"}
                                 : Reply{503, R"({"status":"unavailable","database":"not answering"})", "application/json"});
        });
    }

    // Prometheus' text format, for the admin token only (Authorization: Bearer TOKEN).
    void Metrics() {
        const std::string& token = _server.opt.adminToken;
        if (token.empty()) return Send(JsonReply(404, kBadRequest, "metrics are off (no admin token configured)"), _keepAlive);
        if (_request.method() != http::verb::get) return Send(JsonReply(405, kBadRequest, "use GET"), _keepAlive);
        const auto auth = _request.find(http::field::authorization);
        const bool bearer = auth != _request.end() && auth->value().starts_with("Bearer ");
        if (!bearer || !SecretEquals(std::string(auth->value().substr(7)), token))
            return Send(JsonReply(401, kBadRequest, "admin token required (Authorization: Bearer TOKEN)"), _keepAlive);
        Send(Reply{200, _server.MetricsText(), "text/plain; version=0.0.4; charset=utf-8"}, _keepAlive);
    }

    void Send(Reply reply, bool keepAlive) {
        _answered = true;
        _response = {};
        _response.version(11);
        _response.result(static_cast<http::status>(reply.status));
        if (!reply.contentType.empty()) _response.set(http::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers) _response.set(name, value);
        if (_server.draining) keepAlive = false;
        _response.keep_alive(keepAlive);
        _response.body() = std::move(reply.body);
        _response.prepare_payload();
        _server.Count(_path, reply.status, std::chrono::duration<double>(std::chrono::steady_clock::now() - _started).count());
        if (_server.opt.accessLog)
            LogAccess(_client, _path, reply.status,
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _started).count());
        _stream.expires_after(_server.opt.requestTimeout);
        _writing = true;
        http::async_write(_stream, _response, [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
            self->_writing = false;
            if (ec || !keepAlive) return self->Close();
            self->Guarded([&] { self->Read(); });
        });
    }

    // Ends the sending side first so the client sees an orderly end of stream. Errors are ignored
    // because the peer may already be gone.
    void Close() {
        beast::error_code ec;
        _stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        _stream.close();
    }

    Server::Impl& _server;
    beast::tcp_stream _stream;
    net::ip::address _address;
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    HttpRequest _request;
    http::response<http::string_body> _response;
    std::string _peer, _client, _path;
    bool _keepAlive = false;
    bool _answered = false; // this request has had its reply
    bool _writing = false;  // a reply is being written
    bool _reading = false;  // waiting for a request's header
    std::chrono::steady_clock::time_point _started{};
};

} // namespace

void Server::Impl::Register(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(sessionsMutex);
    sessions.emplace(s.get(), s);
}

void Server::Impl::DrainSessions() {
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(sessionsMutex);
        for (auto& [raw, weak] : sessions)
            if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live) s->Drain();
}

std::string Server::Impl::MetricsText() {
    std::string out;
    MetricHeader(out, "tracker_requests_total", "counter", "Requests answered, by path and HTTP status.");
    {
        std::lock_guard lock(countsMutex);
        for (const auto& [key, n] : counts)
            MetricLine(out, "tracker_requests_total",
                       std::string("path=\"") + kPathLabels[key.first] + "\",code=\"" + std::to_string(key.second) + "\"",
                       static_cast<double>(n));
    }
    MetricHeader(out, "tracker_request_duration_seconds", "histogram", "Time from a request's arrival to its reply, by path.");
    for (size_t i = 0; i < kPaths; ++i)
        if (latency[i]->Count() > 0)
            latency[i]->Write(out, "tracker_request_duration_seconds", std::string("path=\"") + kPathLabels[i] + "\"");
    const CommitterStats w = writer->Stats();
    MetricHeader(out, "tracker_commit_batch_size", "histogram", "Writes per group commit.");
    writer->BatchSizes().Write(out, "tracker_commit_batch_size", "");
    MetricHeader(out, "tracker_commit_queue_depth", "gauge", "Writes waiting for the writer.");
    MetricLine(out, "tracker_commit_queue_depth", "", static_cast<double>(w.queued));
    MetricHeader(out, "tracker_writes_total", "counter", "Writes by outcome.");
    MetricLine(out, "tracker_writes_total", "result=\"committed\"", static_cast<double>(w.committed));
    MetricLine(out, "tracker_writes_total", "result=\"failed\"", static_cast<double>(w.failed));
    MetricHeader(out, "tracker_database_errors_total", "counter", "Failed database calls and lost connections of the writer.");
    MetricLine(out, "tracker_database_errors_total", "", static_cast<double>(w.dbErrors));
    MetricHeader(out, "tracker_database_deadlines_total", "counter", "Transactions the database did not finish within --db-timeout-ms.");
    MetricLine(out, "tracker_database_deadlines_total", "", static_cast<double>(w.dbDeadlines));
    MetricHeader(out, "tracker_write_deadlines_total", "counter", "Writes answered -1 at --answer-within-ms, unfinished.");
    MetricLine(out, "tracker_write_deadlines_total", "", static_cast<double>(w.answeredLate));
    MetricHeader(out, "tracker_connections_open", "gauge", "Open client connections.");
    MetricLine(out, "tracker_connections_open", "", static_cast<double>(connections.load()));
    MetricHeader(out, "tracker_connections_refused_total", "counter", "Connections closed at once, over a cap.");
    MetricLine(out, "tracker_connections_refused_total", "", static_cast<double>(refusedConnections.load()));
    MetricHeader(out, "tracker_connections_max", "gauge", "The cap on open connections.");
    MetricLine(out, "tracker_connections_max", "", static_cast<double>(maxConnections));
    return out;
}

void Server::Impl::Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
            ec.value() == ENFILE) {
            // Out of descriptors: the next clients wait in the listen queue until some are free
            // again, rather than the loop spinning on the same error.
            if (!acceptPaused) std::fprintf(stderr, "tracker: cannot accept connections: %s\n", ec.message().c_str());
            acceptPaused = true;
            acceptPause.expires_after(std::chrono::milliseconds(100));
            acceptPause.async_wait([this](beast::error_code e) {
                if (!e) Accept();
            });
            return;
        }
        acceptPaused = false;
        if (!ec) {
            beast::error_code remoteError;
            const auto remote = socket.remote_endpoint(remoteError);
            if (remoteError || !Admit(remote.address())) {
                ++refusedConnections;
                beast::error_code ignored;
                socket.close(ignored); // over a cap: refuse rather than queue without bound
            } else {
                std::make_shared<Session>(std::move(socket), *this, remote.address())->Start();
            }
        }
        Accept();
    });
}

// Accepts "*" or a lower-case http or https origin with host and optional port. A slash after the
// host is refused, since browsers send Origin without one and AllowedOrigin compares exactly.
bool IsCorsOrigin(std::string_view origin) {
    if (origin == "*") return true;
    size_t scheme = 0;
    if (origin.starts_with("https://")) scheme = 8;
    else if (origin.starts_with("http://")) scheme = 7;
    // scheme holds the prefix length, 8 or 7. Zero means neither prefix matched, and a size equal
    // to it means no host follows.
    if (scheme == 0 || origin.size() == scheme || origin.size() > 256) return false;
    for (const char c : origin.substr(scheme)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
                        c == '[' || c == ']' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Server::Server(ServerOptions options) : _impl(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() { Stop(); }

// Asks the socket rather than the options, so a configured port of 0 yields the one the system
// picked. The acceptor must still be open.
uint16_t Server::Port() const { return _impl->acceptor.local_endpoint().port(); }

size_t Server::MaxConnections() const { return _impl->maxConnections; }

std::string Server::Url() const {
    // A colon in the host marks an IPv6 literal, which needs brackets to keep its colons apart
    // from the port's.
    const std::string host = _impl->opt.host.find(':') != std::string::npos ? "[" + _impl->opt.host + "]" : _impl->opt.host;
    return "http://" + host + ":" + std::to_string(Port()) + _impl->opt.basePath;
}

void Server::Start() {
    _impl->Accept();
    net::post(_impl->gamesPool, [this] { _impl->ScheduleGames(); });
    if (!IsPostgresUrl(_impl->opt.db)) net::post(_impl->checkpointPool, [this] { _impl->ScheduleCheckpoint(); });
    unsigned n = _impl->opt.threads;
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < n; ++i) _impl->threads.emplace_back([this] { _impl->ioc.run(); });
}

bool Server::RefreshGames() { return _impl->games->Refresh(); }

void Server::Wait() {
    for (auto& t : _impl->threads)
        if (t.joinable()) t.join();
}

void Server::Stop() {
    std::call_once(_impl->stopOnce, [this] {
        // Stop accepting; close the connections that wait for a request; let those with one
        // finish it (its write committed and answered), up to the bound.
        _impl->draining = true;
        std::promise<void> closed;
        net::post(_impl->ioc, [this, &closed] {
            beast::error_code ec;
            _impl->acceptor.close(ec);
            _impl->acceptPause.cancel();
            closed.set_value();
        });
        if (!_impl->threads.empty()) closed.get_future().wait();
        _impl->DrainSessions();
        const auto bound = std::chrono::steady_clock::now() + _impl->opt.stopWithin;
        while (_impl->connections.load() > 0 && std::chrono::steady_clock::now() < bound && !_impl->threads.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        _impl->writer->Stop(); // answers what was queued
        FlushErrorLog(true);
        net::post(_impl->gamesPool, [this] {
            _impl->stopping = true;
            _impl->gamesTimer.cancel();
        });
        _impl->gamesPool.join();
        net::post(_impl->checkpointPool, [this] {
            _impl->checkpointStopping = true;
            _impl->checkpointTimer.cancel();
        });
        _impl->checkpointPool.join();
        _impl->adminPool.join();
        _impl->healthPool.join();
        _impl->keepRunning.reset();
        _impl->ioc.stop();
        for (auto& t : _impl->threads)
            if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    });
}

} // namespace Tracker
