#include "TrackerTestSupport.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace TrackerTest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// The unsigned loop variable matters: std::isalnum needs a non-negative value, and the shift must
// give an index from 0 to 15. The byte 0xC3 becomes %C3, and a literal plus becomes %2B because a
// bare plus stands for a space.
std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Keeps the order and any repeated names, so tests can build odd forms too. The pairs a,1 and b,"x
// y" give a=1&b=x+y.
std::string FormOf(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + UrlEncode(k) + "=" + UrlEncode(v);
    return out;
}

namespace {

HttpReply Exchange(uint16_t port, http::request<http::string_body>& req) {
    HttpReply reply;
    try {
        net::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.expires_after(std::chrono::seconds(20));
        stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        req.version(11);
        // Replaces a Host header given by the caller.
        req.set(http::field::host, "127.0.0.1");
        // Derives Content-Length from the body, so the body must be filled in before this call.
        req.prepare_payload();
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Replaces Beast's smaller default limit, beyond which the read would fail and the reply
        // would end up with status 0.
        parser.body_limit(64 * 1024 * 1024);
        http::read(stream, buffer, parser);
        auto res = parser.release();
        reply.status = static_cast<int>(res.result_int());
        reply.body = res.body();
        for (const auto& h : res) {
            std::string name(h.name_string());
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Names are lowered so tests can look them up in one spelling; when a header repeats,
            // the last value stays.
            reply.headers[name] = std::string(h.value());
        }
        // With exceptions off, a body that isn't JSON gives a discarded value, which the next line
        // turns into null. The status and body stay usable.
        reply.json = Json::parse(reply.body, nullptr, false);
        if (reply.json.is_discarded()) reply.json = nullptr;
    } catch (const std::exception&) {
        reply.status = 0;
    }
    return reply;
}

} // namespace

HttpReply Request(uint16_t port, const std::string& method, const std::string& target,
                  const std::map<std::string, std::string>& headers, const std::string& body) {
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    return Exchange(port, req);
}

HttpReply Post(uint16_t port, const std::string& target, const std::string& body) {
    return Request(port, "POST", target, {{"Content-Type", "application/x-www-form-urlencoded"}}, body);
}

HttpReply Get(uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers) {
    return Request(port, "GET", target, headers);
}

std::string RawExchange(uint16_t port, const std::string& bytes) {
    std::string out;
    try {
        net::io_context ioc;
        beast::tcp_stream stream(ioc);
        stream.expires_after(std::chrono::seconds(5));
        stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        net::write(stream, net::buffer(bytes));
        char buffer[4096];
        for (;;) {
            beast::error_code ec;
            const size_t n = stream.read_some(net::buffer(buffer), ec);
            // Appended before the error check, so bytes already received are kept when the
            // connection ends. End of stream arrives as an error too, and is the normal way out.
            out.append(buffer, n);
            if (ec) break;
        }
    } catch (const std::exception&) {
    }
    return out;
}

namespace {

struct Cluster {
    // Empty means the cluster can be used.
    std::string reason;
    std::string dir;
    int port = 0;
    bool own = false;
};

Cluster& TheCluster() {
    static Cluster cluster;
    static std::once_flag once;
    std::call_once(once, [] {
        // The cluster that ctest starts for all tracker tests; a run outside ctest starts one
        // of its own and stops it on exit.
        std::ifstream state(TRACKER_PG_STATE);
        if (!(state >> cluster.dir >> cluster.port)) {
            // The process id keeps test processes that run side by side from sharing one state
            // path.
            const std::string own = std::string(TRACKER_PG_STATE) + "." + std::to_string(::getpid());
            const std::string start = std::string("'") + TRACKER_PG_SCRIPT + "' start '" + own + "' >/dev/null 2>&1";
            // Stays unopened when the start command fails, so the extraction below fails as well
            // and both cases set the reason.
            std::ifstream ownState;
            if (std::system(start.c_str()) == 0) ownState.open(own);
            if (!(ownState >> cluster.dir >> cluster.port)) {
                cluster.reason = "PostgreSQL server binaries (initdb, pg_ctl) not found under /usr/lib/postgresql/*/bin";
                return;
            }
            // Static because the exit handler is a plain function pointer and can't capture. It is
            // built before the handler is registered, so it is destroyed only after the handler
            // has run.
            static std::string stop = std::string("'") + TRACKER_PG_SCRIPT + "' stop '" + own + "' >/dev/null 2>&1";
            std::atexit([] { [[maybe_unused]] int rc = std::system(stop.c_str()); });
        }
    });
    return cluster;
}

// Without a usable cluster the port is 0, so check PostgresUnavailableReason first.
std::string ClusterUrl(const std::string& database) {
    const Cluster& c = TheCluster();
    return "postgresql://postgres@127.0.0.1:" + std::to_string(c.port) + "/" + database;
}

} // namespace

std::string PostgresUnavailableReason() { return TheCluster().reason; }

// For SQLite this only makes a path; opening it creates the file. Any other backend value takes
// the PostgreSQL branch.
std::string NewDatabase(const std::string& backend, const std::filesystem::path& dir) {
    static std::atomic<int> counter{0};
    if (backend == "sqlite") return (dir / ("tracker" + std::to_string(counter++) + ".db")).string();
    // All test processes may share one cluster, hence the process id: in process 4321 a counter of
    // 2 gives t4321_2. The leading letter lets the name stand unquoted in SQL.
    const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    auto admin = Tracker::OpenDb(ClusterUrl("postgres"));
    // PostgreSQL refuses CREATE DATABASE inside a transaction block, so this must not be wrapped
    // in InTransaction.
    admin->Script("CREATE DATABASE " + name); // a name made here, from digits only
    return ClusterUrl(name);
}

GameDatabase NewGameDatabase(const std::filesystem::path& dir, const std::string& backend) {
    GameDatabase out;
    out.url = NewDatabase(backend, dir);
    out.db = Tracker::OpenDb(out.url);
    Tracker::Migrate(*out.db);
    out.game = Tracker::AddGame(*out.db, "Roofshot", Json::object(), Json::object());
    return out;
}

// Host and port are overwritten whatever the caller set, so tests read the real port from port()
// afterwards.
TestServer::TestServer(Tracker::ServerOptions options) {
    options.host = "127.0.0.1";
    options.port = 0;
    if (options.threads == 0) options.threads = 2;
    server = std::make_unique<Tracker::Server>(options);
    server->Start();
}

TestServer::~TestServer() {
    server->Stop();
    server->Wait();
}

Fields Client::Common() const {
    return {{"clientApiVersion", "1.1"}, {"secretKey", secretKey}, {"gameId", std::to_string(gameId)}};
}

// Extra fields are appended, not merged: one named like a common field would appear twice in the
// form. To send another key or game, change the Client's members.
HttpReply Client::Send(const std::string& path, const Fields& extra) const {
    Fields f = Common();
    f.insert(f.end(), extra.begin(), extra.end());
    return Post(port, "/tracker" + path, FormOf(f));
}

HttpReply Client::Initialize(const std::string& deviceId, const Fields& extra) const {
    Fields f = {{"platform", "2"},      {"environment", "3"},        {"deviceId", deviceId},
                {"userAge", "0"},       {"lang", "English"},         {"deviceModel", "Pixel 7"},
                {"deviceOs", "Android OS 13"}, {"clientVersion", "1"}, {"refSource", "NotIntegrated"},
                {"adjustId", "NotIntegrated"}};
    // An extra field overwrites the default of the same name in place, and new names go at the
    // end. Passing lang=German thus sends one lang field, not two.
    for (const auto& [k, v] : extra) {
        bool replaced = false;
        for (auto& [fk, fv] : f)
            if (fk == k) fv = v, replaced = true;
        if (!replaced) f.emplace_back(k, v);
    }
    return Send("/initialize", f);
}

HttpReply Client::ForPlayer(const std::string& path, int64_t playerId, const Fields& extra) const {
    Fields f = {{"playerId", std::to_string(playerId)}};
    f.insert(f.end(), extra.begin(), extra.end());
    return Send(path, f);
}

} // namespace TrackerTest

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>

namespace TrackerTest {

namespace {

// The pointers refer into the strings of args, which must stay alive and unchanged until execv.
// The closing null pointer marks the end of the list for it.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Ends at end of file, which comes only once every write end of the pipe is closed; callers must
// close their own copy first.
std::string ReadAll(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
}

} // namespace

CommandResult RunTracker(const std::vector<std::string>& args) {
    std::vector<std::string> all = {TRACKER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return RunCommand(all);
}

std::string FindChromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

std::vector<std::string> HeadlessChromium(const std::string& chromium, const std::filesystem::path& profileDir) {
    std::vector<std::string> args = {"/usr/bin/timeout", "90", chromium, "--headless", "--disable-gpu", "--no-first-run",
                                      "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + profileDir.string()};
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    return args;
}

CommandResult RunCommand(std::vector<std::string> all) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        auto argv = Argv(all);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    CommandResult r;
    // stderr is small; read stdout first, then stderr.
    r.out = ReadAll(out[0]);
    r.err = ReadAll(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 means a signal ended the program; 127 is also what the child returns when execv fails.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

RawConnection::RawConnection(uint16_t port, const char* from) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_fd < 0) return;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    if (::bind(_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(_fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(_fd);
        _fd = -1;
    }
}

RawConnection::~RawConnection() {
    if (_fd >= 0) ::close(_fd);
}

bool RawConnection::Send(const std::string& bytes) {
    return _fd >= 0 && ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string RawConnection::ReadUntilClosed(int waitMs, bool& closed) {
    std::string out;
    closed = _fd < 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!closed) {
        // Looks at least once, so 0 ms asks whether it is closed already.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        if (n <= 0) closed = true;
        else out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

ServeProcess::ServeProcess(const std::vector<std::string>& args, std::optional<std::pair<size_t, size_t>> fileLimit) {
    std::vector<std::string> all = {TRACKER_BINARY, "serve"};
    all.insert(all.end(), args.begin(), args.end());
    int out[2];
    if (::pipe(out) != 0) return;
    _pid = ::fork();
    if (_pid == 0) {
        if (fileLimit) {
            const rlimit limit{fileLimit->first, fileLimit->second};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        }
        ::dup2(out[1], 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::close(out[0]);
        auto argv = Argv(all);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Read up to the first line break, waiting at most 20 s in all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char c[256];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (line.find('\n') != std::string::npos) {
        _firstLine = line.substr(0, line.find('\n'));
        const size_t colon = _firstLine.rfind(':'), slash = _firstLine.find('/', colon);
        if (colon != std::string::npos && slash != std::string::npos)
            _port = static_cast<uint16_t>(std::stoi(_firstLine.substr(colon + 1, slash - colon - 1)));
    }
}

ServeProcess::~ServeProcess() {
    if (_pid > 0) {
        Kill(SIGTERM);
        Wait();
    }
}

void ServeProcess::Kill(int signal) {
    // The guard matters: kill with a pid of -1 would signal every process the user may signal.
    if (_pid > 0) ::kill(_pid, signal);
}

int ServeProcess::Wait() {
    if (_pid <= 0) return -1;
    int status = 0;
    ::waitpid(_pid, &status, 0);
    // Marks the child as reaped, so the destructor or a later Kill can't reach a reused pid, and a
    // second Wait returns -1.
    _pid = -1;
    // A child ended by SIGKILL (9) gives 137, as a shell would report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace TrackerTest

// libpq keeps the half-read result of a query whose connection was shut down under it (the
// deadline's watchdog does that) and never frees it: a few hundred bytes for each connection
// lost so, inside libpq. The tests that shut connections down would otherwise fail on it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpq.so\n"; }
