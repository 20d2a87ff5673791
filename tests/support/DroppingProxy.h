#pragma once
// A forwarding HTTP/1.1 proxy on loopback that loses replies on purpose: every request is sent on
// to the upstream server and its whole reply read back, and then, for the chosen requests, the
// client's connection is closed instead of answering. The upstream has done the work (committed
// the write); the client sees a connection closed without a reply, as when a phone's network drops
// between the server's commit and the reply. Client connections are kept alive between requests,
// so a reply lost on a reused connection is the case where an HTTP client may re-send on its own.
//
//   TestSupport::DroppingProxy proxy(upstreamPort, "/tracker/updatePlayerProgress", 3); // every 3rd
//   ... point the client at proxy.Url("/tracker") ...
//   proxy.Forwarded(path), proxy.Dropped(path)
//
// One thread per client connection; requests with a Content-Length body only (what the client
// sends). Upstream connections are opened per request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackSocket.h"

namespace TestSupport {

class DroppingProxy {
public:
    // Drops the reply of every `dropEvery`-th request to `path` (0: none).
    DroppingProxy(int upstreamPort, std::string path, int dropEvery)
        : _upstreamPort(upstreamPort), _path(std::move(path)), _dropEvery(dropEvery) {
        _listen = ListenOnLoopback(_port);
        _acceptor = std::thread([this] { Accept(); });
    }
    ~DroppingProxy() {
        _stop = true;
        ::shutdown(_listen, SHUT_RDWR);
        _acceptor.join();
        {
            std::lock_guard lock(_mutex);
            for (int fd : _clients) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : _threads) t.join();
        ::close(_listen);
    }
    DroppingProxy(const DroppingProxy&) = delete;
    DroppingProxy& operator=(const DroppingProxy&) = delete;

    std::string Url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
    void SetDropEvery(int n) { _dropEvery = n; }
    int Forwarded(const std::string& path) const {
        std::lock_guard lock(_mutex);
        auto it = _forwarded.find(path);
        return it == _forwarded.end() ? 0 : it->second;
    }
    int Dropped() const { return _dropped; }

private:
    void Accept() {
        while (!_stop) {
            const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (_stop) return;
                continue;
            }
            std::lock_guard lock(_mutex);
            _clients.push_back(fd);
            _threads.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Reads one whole HTTP message (head and Content-Length body) from fd into `message`,
    // keeping whatever follows in `buffer`. False when the peer closed or sent garbage.
    static bool ReadMessage(int fd, std::string& buffer, std::string& message, std::string* firstLine = nullptr) {
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!ReadMore(fd, buffer)) return false;
        }
        const std::string head = buffer.substr(0, headEnd + 4);
        size_t length = 0;
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        while (buffer.size() < head.size() + length)
            if (!ReadMore(fd, buffer)) return false;
        message = buffer.substr(0, head.size() + length);
        buffer.erase(0, head.size() + length);
        if (firstLine) *firstLine = head.substr(0, head.find("\r\n"));
        return true;
    }
    static bool ReadMore(int fd, std::string& buffer) {
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }
    static bool SendAll(int fd, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // The upstream's reply to one request, "" when it could not be had.
    std::string Forward(const std::string& request) const {
        const int up = ConnectToLoopback(_upstreamPort);
        if (up < 0) return {};
        std::string reply, buffer;
        if (SendAll(up, request) && !ReadMessage(up, buffer, reply)) reply.clear();
        ::close(up);
        return reply;
    }

    void Serve(int fd) {
        std::string buffer, request, firstLine;
        while (!_stop && ReadMessage(fd, buffer, request, &firstLine)) {
            // "POST /tracker/updatePlayerProgress HTTP/1.1"
            const size_t a = firstLine.find(' '), b = firstLine.rfind(' ');
            const std::string path = a != std::string::npos && b > a ? firstLine.substr(a + 1, b - a - 1) : "";
            const std::string reply = Forward(request);
            bool drop = reply.empty();
            {
                std::lock_guard lock(_mutex);
                const int n = ++_forwarded[path];
                if (path == _path && _dropEvery > 0 && n % _dropEvery == 0) drop = true;
            }
            if (drop) {
                ++_dropped;
                break;
            }
            if (!SendAll(fd, reply)) break;
        }
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard lock(_mutex);
        ::close(fd);
        std::erase(_clients, fd);
    }

    const int _upstreamPort;
    const std::string _path;
    std::atomic<int> _dropEvery;
    int _listen = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<int> _dropped{0};
    mutable std::mutex _mutex;
    std::map<std::string, int> _forwarded;
    std::vector<int> _clients;
    std::vector<std::thread> _threads;
    std::thread _acceptor;
};

} // namespace TestSupport
