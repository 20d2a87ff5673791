#include "tracker/Server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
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

namespace Tracker {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

struct Server::Impl {
    explicit Impl(ServerOptions o)
        : opt(std::move(o)), acceptor(ioc), perAddress(opt.ratePerAddress, opt.burstPerAddress) {
        const std::string url = opt.db;
        auto open = [url] { return OpenDb(url); };
        {
            auto db = open();
            Migrate(*db);
        }
        games = std::make_unique<GameDirectory>(open, opt.gameRefresh);
        writer = std::make_unique<Committer>(open);
        ServiceLimits limits;
        limits.ratePerDevice = opt.ratePerDevice;
        limits.burstPerDevice = opt.burstPerDevice;
        limits.maxStepNames = opt.maxStepNames;
        service = std::make_unique<Service>(*games, *writer, limits);
        opener = open;
        routes = std::make_unique<Routes>(opt, perAddress, *service, [this](AdminWork work) { Admin(std::move(work)); });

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

    // The games are read again on the admin pool, never on an event-loop thread. The timer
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
            ScheduleGames();
        });
    }

    ServerOptions opt;
    std::atomic<size_t> connections{0}; // outlives the event loop, whose handlers hold sessions
    net::io_context ioc;
    tcp::acceptor acceptor;
    std::function<std::unique_ptr<Db>()> opener;
    std::unique_ptr<GameDirectory> games;
    std::unique_ptr<Committer> writer;
    std::unique_ptr<Service> service;
    RateLimiter perAddress;
    std::unique_ptr<Routes> routes;
    std::vector<std::thread> threads;
    net::thread_pool adminPool{1};
    net::steady_timer gamesTimer{adminPool.get_executor()};
    bool stopping = false; // on the admin pool's thread
    std::mutex adminMutex;
    std::unique_ptr<Db> adminDb;
    std::once_flag stopOnce;
};

namespace {

// One connection: reads a request, hands it to the routes, writes their reply, and again while
// the client keeps the connection. It holds the one catch of a request's handling.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, Server::Impl& server) : _server(server), _stream(std::move(socket)) {
        beast::error_code ec;
        const auto remote = _stream.socket().remote_endpoint(ec);
        _peer = ec ? "unknown" : remote.address().to_string();
        _stream.socket().set_option(tcp::no_delay(true), ec);
    }
    ~Session() { --_server.connections; }

    void Start() {
        net::dispatch(_stream.get_executor(), beast::bind_front_handler(&Session::Read, shared_from_this()));
    }

private:
    void Read() {
        _answered = false;
        _path.clear();
        _client = _peer;
        _parser.emplace();
        _parser->header_limit(static_cast<uint32_t>(_server.opt.maxHeaderBytes));
        _parser->body_limit(_server.opt.maxBodyBytes);
        _stream.expires_after(_server.opt.requestTimeout);
        http::async_read(_stream, _buffer, *_parser, beast::bind_front_handler(&Session::OnRead, shared_from_this()));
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
        _server.routes->Handle(_request, _client, [self = shared_from_this()](Reply reply) { self->AnswerLater(std::move(reply)); });
    }

    void Send(Reply reply, bool keepAlive) {
        _answered = true;
        _response = {};
        _response.version(11);
        _response.result(static_cast<http::status>(reply.status));
        if (!reply.contentType.empty()) _response.set(http::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers) _response.set(name, value);
        _response.keep_alive(keepAlive);
        _response.body() = std::move(reply.body);
        _response.prepare_payload();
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

    void Close() {
        beast::error_code ec;
        _stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        _stream.close();
    }

    Server::Impl& _server;
    beast::tcp_stream _stream;
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    HttpRequest _request;
    http::response<http::string_body> _response;
    std::string _peer, _client, _path;
    bool _keepAlive = false;
    bool _answered = false; // this request has had its reply
    bool _writing = false;  // a reply is being written
    std::chrono::steady_clock::time_point _started{};
};

} // namespace

void Server::Impl::Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            if (connections.fetch_add(1) >= opt.maxConnections) {
                --connections;
                beast::error_code ignored;
                socket.close(ignored); // over the cap: refuse rather than queue without bound
            } else {
                std::make_shared<Session>(std::move(socket), *this)->Start();
            }
        }
        Accept();
    });
}

bool IsCorsOrigin(std::string_view origin) {
    if (origin == "*") return true;
    size_t scheme = 0;
    if (origin.starts_with("https://")) scheme = 8;
    else if (origin.starts_with("http://")) scheme = 7;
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

uint16_t Server::Port() const { return _impl->acceptor.local_endpoint().port(); }

std::string Server::Url() const {
    const std::string host = _impl->opt.host.find(':') != std::string::npos ? "[" + _impl->opt.host + "]" : _impl->opt.host;
    return "http://" + host + ":" + std::to_string(Port()) + _impl->opt.basePath;
}

void Server::Start() {
    _impl->Accept();
    net::post(_impl->adminPool, [this] { _impl->ScheduleGames(); });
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
        net::post(_impl->ioc, [this] {
            beast::error_code ec;
            _impl->acceptor.close(ec);
        });
        _impl->writer->Stop(); // answers what was queued
        FlushErrorLog(true);
        net::post(_impl->adminPool, [this] {
            _impl->stopping = true;
            _impl->gamesTimer.cancel();
        });
        _impl->adminPool.join();
        _impl->ioc.stop();
        for (auto& t : _impl->threads)
            if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    });
}

} // namespace Tracker
