#pragma once
// A TCP proxy on loopback that can stop carrying bytes, as a database server stopped with SIGSTOP
// looks to its clients: connections stay open (new ones are even accepted), and nothing comes
// back. Byte for byte otherwise, so it stands in front of any server (PostgreSQL here).
//
//   TestSupport::StallingProxy proxy(upstreamPort);
//   proxy.Stall();                       // nothing is forwarded either way
//   proxy.StallRepliesAfter("COMMIT");   // forwards until a client sends the marker, then holds replies
//   proxy.Resume();                      // forwards again (what waited goes on)
//
// Two threads per connection; bytes that are not forwarded stay in the sockets' buffers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackSocket.h"

namespace TestSupport {

class StallingProxy {
public:
    explicit StallingProxy(int upstreamPort) : _upstreamPort(upstreamPort) {
        _listen = ListenOnLoopback(_port);
        _acceptor = std::thread([this] { Accept(); });
    }
    ~StallingProxy() {
        _stop = true;
        _acceptor.join();
        {
            std::lock_guard lock(_mutex);
            for (int fd : _fds) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : _threads) t.join();
        for (int fd : _fds) ::close(fd);
        ::close(_listen);
    }
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    uint16_t Port() const { return _port; }
    void Stall() { _up = _down = false; }
    void StallRepliesAfter(std::string marker) {
        std::lock_guard lock(_mutex);
        _marker = std::move(marker);
    }
    void Resume() {
        std::lock_guard lock(_mutex);
        _marker.clear();
        _up = _down = true;
    }

private:
    void Accept() {
        while (!_stop) {
            pollfd p{_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int upstream = ConnectToLoopback(_upstreamPort);
            if (upstream < 0) {
                ::close(client);
                continue;
            }
            std::lock_guard lock(_mutex);
            _fds.push_back(client);
            _fds.push_back(upstream);
            _threads.emplace_back([this, client, upstream] { Pump(client, upstream, true); });
            _threads.emplace_back([this, client, upstream] { Pump(upstream, client, false); });
        }
    }

    // One direction of one connection; while stalled it reads nothing, so the sender's bytes wait.
    void Pump(int from, int to, bool up) {
        char chunk[16384];
        while (!_stop) {
            if (!(up ? _up : _down)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(up ? _up : _down)) continue; // stalled while it waited
            const ssize_t n = ::recv(from, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            if (up) {
                std::lock_guard lock(_mutex);
                if (!_marker.empty() && std::string(chunk, static_cast<size_t>(n)).find(_marker) != std::string::npos)
                    _down = false; // the marker goes through; what answers it does not
            }
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t m = ::send(to, chunk + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                if (m <= 0) break;
                sent += m;
            }
        }
        ::shutdown(from, SHUT_RDWR);
        ::shutdown(to, SHUT_RDWR);
    }

    int _upstreamPort;
    int _listen = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false}, _up{true}, _down{true};
    std::mutex _mutex;
    std::string _marker;
    std::vector<int> _fds;
    std::vector<std::thread> _threads;
    std::thread _acceptor;
};

} // namespace TestSupport
