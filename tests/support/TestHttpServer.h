/*
 * Answers HTTP requests from the scripted replies on one background thread that polls the
 * listening socket, a wake pipe and the client sockets together. Each connection is a small state
 * machine: bytes gather until a whole request parses, its reply is taken from the script and the
 * request recorded, the reply's delay runs out, then the answer is written and the connection
 * reads again or closes. Test threads share the script, the request list and the open count with
 * that thread, guarded by the base class's mutex. At the end is a helper that holds a port on
 * which connecting fails.
 */
#pragma once
// A scriptable HTTP/1.1 server on loopback for tests and benchmarks: real sockets, one thread of
// its own, many connections at once (a slow reply never holds up the others).
//
//   TestSupport::TestHttpServer server;                         // 127.0.0.1, a free port
//   server.Script("/tracker/initialize", Reply::Json(200, R"({"ServerReturnCode":0})"));
//   server.ScriptOnce("/tracker/initialize", Reply::Status(500));  // first call fails, then the above
//   auto request = Http::PostForm(server.Url("/tracker/initialize"), form);
//   ... step the engine until request->IsDone() ...
//   server.Requests("/tracker/initialize")[0].FormValue("gameId");
//
// Replies and how they are scripted: ReplyScript.h. Every request is recorded with its method,
// path, headers and decoded body (chunked bodies are decoded; a request with
// "Expect: 100-continue" gets its 100 first).
// Bytes that do not start an HTTP request (a TLS hello, say) get a 400 and the connection closed.
//
// Waiting for the server (WaitForRequests, WaitForOpenConnections) is bounded by a time cap.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ReplyScript.h"

namespace TestSupport {

// While the server thread runs, it alone handles the sockets and the connection list, so those
// need no lock. Code called from that thread must not block, because one stalled call would hold
// up every connection.
class TestHttpServer : public ReplyScript {
public:
    // The destructor does not run when a constructor throws, so each failure after the socket
    // exists closes it by hand. The thread starts last because Loop() uses the listening socket
    // and the wake pipe at once.
    TestHttpServer() {
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (_listen < 0) throw std::runtime_error("test server: socket failed");
        int yes = 1;
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, and getsockname() below reads back which one
        // it was.
        addr.sin_port = 0;
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(_listen, 256) != 0) {
            ::close(_listen);
            throw std::runtime_error("test server: bind/listen failed");
        }
        socklen_t len = sizeof addr;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        if (::pipe2(_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
            ::close(_listen);
            throw std::runtime_error("test server: pipe failed");
        }
        _thread = std::thread([this] { Loop(); });
    }
    ~TestHttpServer() {
        // The flag must be set before the byte is written, so that the woken loop sees it. Without
        // the byte, poll() could sleep out the rest of its timeout, up to 200 ms. The descriptors
        // are closed only after the join, when nothing polls them any more.
        _stop = true;
        char b = 1;
        [[maybe_unused]] auto n = ::write(_wake[1], &b, 1);
        _thread.join();
        for (auto& c : _connections) ::close(c->fd);
        ::close(_listen);
        ::close(_wake[0]);
        ::close(_wake[1]);
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return _port; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

    // Counts connections the server has accepted. A client's connect can succeed a moment earlier,
    // while its connection still sits in the listen backlog.
    size_t OpenConnections() const { return _open.load(); }
    // Waits until at most `count` connections are open, at most maxMs. True when so.
    bool WaitForOpenConnections(size_t count, int maxMs = 5000) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::milliseconds(maxMs), [&] { return _open.load() <= count; });
    }

private:
    using Clock = std::chrono::steady_clock;
    // A normal exchange goes Reading, Waiting, Writing and back to Reading. Holding is the end
    // state for a Never reply, left only when the peer goes away or the server stops. Closed marks
    // an entry whose descriptor is gone and which Loop() erases at the end of its pass.
    enum class State { Reading, Waiting, Writing, Holding, Closed };

    struct Connection {
        int fd = -1;
        State state = State::Reading;
        // Bytes received but not yet consumed. They may hold part of a request, or the start of
        // the next one while the current reply is pending.
        std::string in;
        bool sentContinue = false;
        RecordedRequest request;
        Reply reply;
        // In Waiting, the time the reply may be acted on; in Writing, the time the next piece may
        // be sent.
        Clock::time_point due;
        std::string out;
        size_t sent = 0;
        bool closeAfter = false;
    };

    static const char* Reason(int status) {
        switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        // Any other status still gets a valid status line, for example 418 becomes "HTTP/1.1 418
        // Status".
        default: return "Status";
        }
    }

    void Loop() {
        while (!_stop) {
            std::vector<pollfd> fds;
            // The poll list is rebuilt on each pass: slot 0 is the wake pipe, slot 1 the listening
            // socket, and connection i sits in slot i + 2.
            fds.push_back({_wake[0], POLLIN, 0});
            fds.push_back({_listen, POLLIN, 0});
            const auto now = Clock::now();
            int timeout = 200;
            for (auto& c : _connections) {
                short events = POLLIN;
                // POLLOUT is asked for only when a piece is due. An idle socket is nearly always
                // writable, so asking earlier would make poll() return at once and spin through a
                // trickle pause.
                if (c->state == State::Writing && c->due <= now) events |= POLLOUT;
                if ((c->state == State::Waiting || c->state == State::Writing) && c->due > now) {
                    // The cast rounds down, so one is added to avoid waking just short of the due
                    // time: 2.7 ms left becomes 2, then 3. Longer waits are capped at 200 ms and
                    // simply take several passes.
                    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(c->due - now).count() + 1;
                    timeout = std::min<int>(timeout, static_cast<int>(ms));
                }
                if (c->state == State::Waiting && c->due <= now) timeout = 0;
                fds.push_back({c->fd, events, 0});
            }
            ::poll(fds.data(), fds.size(), timeout);
            if (_stop) break;
            if (fds[0].revents) {
                char buf[64];
                while (::read(_wake[0], buf, sizeof buf) > 0) {
                }
            }
            if (fds[1].revents & POLLIN) Accept();
            // Connections accepted just above were appended after the poll list was built and have
            // no slot yet, so the second bound leaves them for the next pass. Advance() runs even
            // without socket events, because delays expire with nothing arriving.
            for (size_t i = 0; i < _connections.size() && i + 2 < fds.size(); ++i) {
                Connection& c = *_connections[i];
                if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) Read(c);
                Advance(c);
            }
            const size_t before = _connections.size();
            // Erasing waits until the loop over the connections is finished, since removing one
            // earlier would shift the others away from their poll slots.
            std::erase_if(_connections, [](const auto& c) { return c->state == State::Closed; });
            if (_connections.size() != before) {
                // The count changes under the mutex that WaitForOpenConnections() holds while
                // checking it; otherwise a change between its check and its sleep could go
                // unnoticed.
                std::lock_guard lock(_mutex);
                _open = _connections.size();
                _changed.notify_all();
            }
        }
    }

    void Accept() {
        for (;;) {
            int fd = ::accept4(_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            _connections.push_back(std::move(c));
            // No notification is needed here: waiters look for a count at or below a limit, and a
            // new connection only raises it.
            std::lock_guard lock(_mutex);
            _open = _connections.size();
        }
    }

    void Read(Connection& c) {
        char buf[16384];
        for (;;) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n < 0 && errno == EINTR) continue;
            Close(c); // the peer closed or reset
            return;
        }
    }

    void Close(Connection& c, bool reset = false) {
        if (c.state == State::Closed) return;
        if (reset) {
            // Lingering switched on with a zero timeout makes close() send a TCP reset instead of
            // an orderly end.
            linger l{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(c.fd);
        c.fd = -1;
        c.state = State::Closed;
    }

    void Advance(Connection& c) {
        // Keeps going until a step has to wait, so a reply without delay goes out in the same pass
        // that read its request, and a following request already buffered is handled straight
        // after.
        for (;;) {
            switch (c.state) {
            case State::Reading:
                if (!Parse(c)) return;
                break;
            case State::Waiting:
                if (Clock::now() < c.due) return;
                Act(c);
                break;
            case State::Writing:
                if (!Write(c)) return;
                break;
            case State::Holding:
            case State::Closed:
                return;
            }
        }
    }

    void SendRaw(Connection& c, const std::string& bytes) {
        ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    void Refuse(Connection& c, int status) {
        SendRaw(c, "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        Close(c);
    }

    // True when a whole request was read (the connection moved on to Waiting).
    bool Parse(Connection& c) {
        if (c.in.empty()) return false;
        // HTTP methods start with a capital letter, while a TLS hello starts with byte 0x16, so
        // the first byte is enough to refuse it without waiting for a blank line that may never
        // come.
        if (c.in[0] < 'A' || c.in[0] > 'Z') {
            Refuse(c, 400);
            return false;
        }
        const size_t headerEnd = c.in.find("\r\n\r\n");
        if (headerEnd == std::string::npos) {
            if (c.in.size() > 65536) Refuse(c, 431);
            return false;
        }
        // Nothing is removed from the input until the request is complete. Each time more bytes
        // arrive, parsing starts over with a fresh record, so a partly decoded body is never kept.
        RecordedRequest r;
        size_t lineEnd = c.in.find("\r\n");
        {
            const std::string line = c.in.substr(0, lineEnd);
            // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, giving the target "/a?x=1" and
            // the path "/a". A line with no space or just one is refused.
            const size_t a = line.find(' '), b = line.rfind(' ');
            if (a == std::string::npos || b == a) {
                Refuse(c, 400);
                return false;
            }
            r.method = line.substr(0, a);
            r.target = line.substr(a + 1, b - a - 1);
            r.version = line.substr(b + 1);
            r.path = r.target.substr(0, r.target.find('?'));
        }
        for (size_t pos = lineEnd + 2; pos < headerEnd;) {
            size_t end = c.in.find("\r\n", pos);
            const std::string line = c.in.substr(pos, end - pos);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t v = colon + 1;
                while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
                r.headers.emplace_back(line.substr(0, colon), line.substr(v));
            }
            pos = end + 2;
        }
        const size_t bodyStart = headerEnd + 4;
        const bool chunked = r.Header("Transfer-Encoding").find("chunked") != std::string::npos;
        // The client may hold its body back until it gets the 100. As parsing can restart several
        // times for one request, the flag keeps the 100 from being sent twice; it is cleared once
        // the request is complete.
        if (!c.sentContinue && r.Header("Expect").find("100-continue") != std::string::npos) {
            c.sentContinue = true;
            SendRaw(c, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        size_t consumed = 0;
        if (chunked) {
            size_t pos = bodyStart;
            for (;;) {
                const size_t end = c.in.find("\r\n", pos);
                if (end == std::string::npos) return false;
                const size_t size = std::strtoul(c.in.substr(pos, end - pos).c_str(), nullptr, 16);
                if (size == 0) {
                    const size_t trailerEnd = c.in.find("\r\n", end + 2);
                    if (trailerEnd == std::string::npos) return false;
                    consumed = trailerEnd + 2;
                    break;
                }
                // A chunk counts only when its data and closing CRLF are both there. In
                // "5\r\nhello\r\n0\r\n\r\n" the first size line ends at offset 1, so 10 bytes are
                // needed; the next size, 0, starts at offset 10, and 15 bytes are consumed in
                // total.
                if (c.in.size() < end + 2 + size + 2) return false;
                r.body.append(c.in, end + 2, size);
                pos = end + 2 + size + 2;
            }
        } else {
            const size_t length = std::strtoul(r.Header("Content-Length").c_str(), nullptr, 10);
            if (c.in.size() < bodyStart + length) return false;
            r.body = c.in.substr(bodyStart, length);
            consumed = bodyStart + length;
        }
        // Removes just this request, leaving the bytes of a following one for the next round of
        // Reading.
        c.in.erase(0, consumed);
        c.sentContinue = false;
        c.closeAfter = r.Header("Connection") == "close" || r.version == "HTTP/1.0";
        // The reply is fixed here, before any delay and before the request is recorded. A test
        // that wakes on this request and then scripts the path changes later requests, not this
        // one.
        c.reply = Take(r.path);
        c.request = r;
        c.due = Clock::now() + std::chrono::milliseconds(c.reply.delayMs);
        c.state = State::Waiting;
        Record(std::move(r));
        return true;
    }

    void Act(Connection& c) {
        const Reply& r = c.reply;
        switch (r.kind) {
        case Reply::Kind::Drop: Close(c); return;
        case Reply::Kind::Reset: Close(c, true); return;
        case Reply::Kind::Never: c.state = State::Holding; return;
        case Reply::Kind::Answer: break;
        }
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + Reason(r.status) + "\r\n";
        if (!r.contentType.empty()) head += "Content-Type: " + r.contentType + "\r\n";
        // Without a length the client can tell the end of the body only by the connection closing,
        // so this choice forces the close.
        if (r.sendLength) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        else c.closeAfter = true;
        for (auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
        if (c.closeAfter) head += "Connection: close\r\n";
        head += "\r\n";
        // A HEAD answer keeps the Content-Length of the full body but sends none of it.
        c.out = head + (c.request.method == "HEAD" ? std::string() : r.body);
        c.sent = 0;
        c.due = Clock::now();
        c.state = State::Writing;
    }

    // True when the reply is out (the connection moved on).
    bool Write(Connection& c) {
        if (Clock::now() < c.due) return false;
        while (c.sent < c.out.size()) {
            size_t n = c.out.size() - c.sent;
            // The limit applies to the headers as well as the body: 10 bytes in pieces of 4 go out
            // as 4, 4 and 2, with a pause after the first two.
            if (c.reply.trickleBytes > 0) n = std::min(n, c.reply.trickleBytes);
            // MSG_NOSIGNAL turns a write to a vanished peer into an error handled below, instead
            // of a SIGPIPE that would by default end the test process.
            ssize_t w = ::send(c.fd, c.out.data() + c.sent, n, MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
                if (errno == EINTR) continue;
                Close(c);
                return false;
            }
            c.sent += static_cast<size_t>(w);
            if (c.reply.trickleBytes > 0 && c.sent < c.out.size()) {
                c.due = Clock::now() + std::chrono::milliseconds(c.reply.trickleEveryMs);
                return false;
            }
        }
        c.out.clear();
        if (c.closeAfter) {
            ::shutdown(c.fd, SHUT_WR);
            Close(c);
            return false;
        }
        c.state = State::Reading;
        return true;
    }

    int _listen = -1;
    int _wake[2] = {-1, -1};
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::vector<std::unique_ptr<Connection>> _connections; // server thread only
    // Mirrors the size of the connection list for other threads, which must not read the list
    // itself.
    std::atomic<size_t> _open{0};

};

// A loopback port with nothing listening: bound but never listening, so a connect is refused at
// once and no other program can take the port while this object lives.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort() {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one when binding.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("closed port: bind failed");
        socklen_t len = sizeof addr;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
    }
    // Closing the socket gives the port back, so the object must outlive the requests meant to be
    // refused.
    ~ClosedLoopbackPort() { ::close(_fd); }
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    int Port() const { return _port; }
    std::string Url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    int _fd = -1;
    int _port = 0;
};

} // namespace TestSupport
