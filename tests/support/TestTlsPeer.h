#pragma once
// TLS peers for tests and benchmarks, made with the openssl command (no library linked):
//
//   TestSupport::TestCertificates certificates;          // a private CA and certificates
//   TestSupport::TlsPeer peer(certificates, "ip", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
//   Http::PostForm("https://127.0.0.1:" + std::to_string(peer.Port()) + "/", form,
//                  {.caFile = certificates.Path("ca.pem")});
//
// Certificates: "ip" (signed by the CA for 127.0.0.1), "other" (signed by the CA for another
// host name), "self" (self-signed for 127.0.0.1); Path(name + ".pem") and Path(name + ".key").
// A TlsPeer is `openssl s_server` on a free loopback port for one connection: it presents the
// certificate and sends the canned bytes once a client is through the handshake.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace TestSupport {

// Runs `openssl` with these arguments (no shell), its output discarded. True when it exited 0.
inline bool RunOpenssl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return failed == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Test certificates: a private CA, a certificate it signed for 127.0.0.1, one it signed for
// another host name, and a self-signed one for 127.0.0.1 (P-256 keys: quick to make).
class TestCertificates {
public:
    TestCertificates() {
        _ok = RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
                          "-subj", "/CN=RoofshotTestCA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign", "-keyout", Path("ca.key"), "-out", Path("ca.pem")}) &&
              RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
                          "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                          Path("self.key"), "-out", Path("self.pem")}) &&
              Signed("ip", "IP:127.0.0.1") && Signed("other", "DNS:other.invalid");
    }
    bool Ok() const { return _ok; }
    std::string Path(const std::string& name) const { return (_dir.Path() / name).string(); }

private:
    bool Signed(const std::string& name, const std::string& altName) {
        std::ofstream(Path(name + ".ext")) << "subjectAltName=" << altName << "\n";
        return RunOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                           "/CN=peer", "-keyout", Path(name + ".key"), "-out", Path(name + ".csr")}) &&
               RunOpenssl({"x509", "-req", "-days", "2", "-in", Path(name + ".csr"), "-CA", Path("ca.pem"), "-CAkey",
                           Path("ca.key"), "-CAcreateserial", "-extfile", Path(name + ".ext"), "-out",
                           Path(name + ".pem")});
    }
    TempDir _dir{"roofshot-tls"};
    bool _ok = false;
};

// `openssl s_server` on loopback for one connection: it presents the certificate `name` (made by
// TestCertificates) and sends `reply` as soon as a client is through the handshake.
class TlsPeer {
public:
    TlsPeer(const TestCertificates& certificates, const std::string& name, const std::string& reply) {
        const std::string cert = certificates.Path(name + ".pem"), key = certificates.Path(name + ".key");
        int in[2], out[2];
        if (::pipe(in) != 0) return;
        if (::pipe(out) != 0) return;
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(in[1]);
            ::close(out[0]);
            ::execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-cert", cert.c_str(),
                     "-key", key.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        [[maybe_unused]] auto written = ::write(in[1], reply.data(), reply.size());
        ::close(in[1]);
        _output = out[0];
        // It prints "ACCEPT 127.0.0.1:<port>" once it listens.
        std::string text;
        const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (_port == 0 && std::chrono::steady_clock::now() < cap) {
            pollfd p{_output, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(_output, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            const size_t at = text.find("ACCEPT 127.0.0.1:");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                _port = std::atoi(text.c_str() + at + 17);
        }
    }
    ~TlsPeer() {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_output >= 0) ::close(_output);
    }
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;
    int Port() const { return _port; }

private:
    pid_t _pid = -1;
    int _output = -1;
    int _port = 0;
};

} // namespace TestSupport
