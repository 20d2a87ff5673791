// Frame cost of the HTTP client while requests are in flight against a server that answers
// slowly, never, resets the connection, trickles its reply, or is not there at all. The engine
// runs real 60 Hz frames (the network needs wall time to happen); each frame is timed from the
// engine step plus re-posting the requests that finished (a quarter of a second after they did,
// like a hasty retry). Reported: median and worst frame, as wall time and as the main thread's
// CPU time (the machine may be shared; CPU time leaves out time the thread was not running).
// The goal is a worst frame under 1 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <time.h>
#include <vector>

#include "FrameTimes.h"
#include "platform/core/Engine.h"
#include "platform/os/Http.h"
#include "support/TestHttpServer.h"
#include "support/TestTlsPeer.h"

namespace {

using Clock = std::chrono::steady_clock;
using TestSupport::Reply;

constexpr int Frames = 300;           // 5 s of 60 Hz frames per case
constexpr int RepostAfterFrames = 15; // 250 ms
constexpr double FrameMicros = 1e6 / 60;

using Bench::ThreadCpuMicros;

struct Figures : Bench::FrameFigures {
    long finished = 0;
};

struct Slot {
    std::shared_ptr<Platform::HttpRequest> request;
    int repostAt = 0;
};

// One frame: the engine step, then the requests that finished are posted again a little later.
void StepAndRepost(Platform::Engine& engine, std::vector<Slot>& slots, int frame, Figures& f, const std::string& url,
                   const Platform::HttpForm& form, const Platform::HttpOptions& options) {
    engine.Step(1.0f / 60);
    for (auto& s : slots) {
        if (s.request && !s.request->IsDone()) continue;
        if (s.request) {
            ++f.finished;
            s.request.reset();
            s.repostAt = frame + RepostAfterFrames;
        }
        if (frame >= s.repostAt) s.request = Platform::Http::PostForm(url, form, options);
    }
}

Figures Run(const std::string& url, int inFlight, const Platform::HttpOptions& options) {
    Platform::Engine engine;
    const Platform::HttpForm form = {{"clientApiVersion", "1.1"}, {"secretKey", "bench"}, {"gameId", "1"},
                                     {"playerId", "1234567"}, {"payload", std::string(200, 'p')}};
    std::vector<Slot> slots(static_cast<size_t>(inFlight));

    Figures f;
    Bench::FrameTimes times;
    auto next = Clock::now();
    for (int frame = 0; frame < Frames; ++frame) {
        times.Measure([&] { StepAndRepost(engine, slots, frame, f, url, form, options); });
        benchmark::DoNotOptimize(slots.data());
        next += std::chrono::microseconds(static_cast<long>(FrameMicros));
        std::this_thread::sleep_until(next);
    }
    static_cast<Bench::FrameFigures&>(f) = Bench::Summarize(std::move(times));
    return f;
}

// One https request to a fresh openssl s_server: the worst frame's CPU time until it is done.
double TlsWorstFrameCpu(const TestSupport::TestCertificates& certificates, const std::string& name, bool trustTestCa) {
    TestSupport::TlsPeer peer(certificates, name, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    if (peer.Port() == 0) return -1;
    Platform::Engine engine;
    Platform::HttpOptions options{.timeoutMs = 5000};
    if (trustTestCa) options.caFile = certificates.Path("ca.pem");
    auto request =
        Platform::Http::PostForm("https://127.0.0.1:" + std::to_string(peer.Port()) + "/", {{"a", "1"}}, options);
    double worst = 0;
    for (int i = 0; i < 600 && !request->IsDone(); ++i) {
        const double start = ThreadCpuMicros();
        engine.Step(1.0f / 60);
        worst = std::max(worst, ThreadCpuMicros() - start);
        Platform::Http::WaitForNetwork(5);
    }
    return worst;
}

void Report(int inFlight, const char* name, const Figures& f, const Figures& idle) {
    std::printf("ROW\thttp: %d in flight, %s: median frame, wall / CPU\t%.0f / %.0f us\t%.0f / %.0f us idle\t-\t-\n",
                inFlight, name, f.median, f.cpuMedian, idle.median, idle.cpuMedian);
    std::printf("ROW\thttp: %d in flight, %s: worst frame, wall / CPU (%ld done)\t%.0f / %.0f us\t%.0f / %.0f us idle\t-\t"
                "< 1000 us\n",
                inFlight, name, f.finished, f.worst, f.cpuWorst, idle.worst, idle.cpuWorst);
    std::fflush(stdout);
}

} // namespace

int main() {
    TestSupport::TestHttpServer server;
    server.Script("/slow", Reply::Json(200, R"({"ServerReturnCode":0,"playerId":1})").Delay(250));
    server.Script("/never", Reply::Never());
    server.Script("/reset", Reply::Reset());
    server.Script("/trickle", Reply::Json(200, std::string(4096, ' ')).Trickle(64, 10));
    TestSupport::ClosedLoopbackPort closed;

    // The process's first request starts libcurl and its TLS library (reads their configuration):
    // a one-time cost at start-up, reported on its own and kept out of the frames below.
    double firstCpu = 0;
    {
        Platform::Engine engine;
        const double start = ThreadCpuMicros();
        auto first = Platform::Http::PostForm(server.Url("/slow"), {{"a", "1"}});
        engine.Step(1.0f / 60);
        firstCpu = ThreadCpuMicros() - start;
        for (int i = 0; i < 600 && !first->IsDone(); ++i) {
            Platform::Http::WaitForNetwork(5);
            engine.Step(1.0f / 60);
        }
    }
    std::printf("ROW\thttp: the process's first request and frame (library start-up), CPU\t%.0f us\t-\t-\t-\n", firstCpu);

    // TLS: the handshake's work lands in the frames that poll it. The first TLS connection of the
    // process also starts the TLS library's context machinery (once).
    TestSupport::TestCertificates certificates;
    if (certificates.Ok()) {
        const double first = TlsWorstFrameCpu(certificates, "ip", true);
        const double trusted = TlsWorstFrameCpu(certificates, "ip", true);
        const double systemTrust = TlsWorstFrameCpu(certificates, "ip", false);
        std::printf("ROW\thttps: the process's first TLS request, worst frame CPU\t%.0f us\t-\t-\t-\n", first);
        std::printf("ROW\thttps: a TLS request (private CA file), worst frame CPU\t%.0f us\t-\t-\t< 1000 us\n", trusted);
        std::printf("ROW\thttps: a TLS request (system CA folder, peer refused), worst frame CPU\t%.0f us\t-\t-\t< 1000 us\n",
                    systemTrust);
    } else {
        std::printf("ROW\thttps: openssl could not make test certificates\t-\t-\t-\t-\n");
    }

    const Figures idle = Run(server.Url("/slow"), 0, {});
    struct Case {
        const char* name;
        std::string url;
        Platform::HttpOptions options;
    };
    const std::vector<Case> cases = {
        {"server answers after 250 ms", server.Url("/slow"), {.timeoutMs = 10000}},
        {"server never answers (1 s time-out)", server.Url("/never"), {.timeoutMs = 1000}},
        {"server resets every connection", server.Url("/reset"), {.timeoutMs = 10000}},
        {"server trickles 4 KiB, 64 B per 10 ms", server.Url("/trickle"), {.timeoutMs = 10000}},
        {"nothing listening", closed.Url("/tracker"), {.timeoutMs = 10000}},
    };
    for (int inFlight : {4, 32})
        for (const auto& c : cases) Report(inFlight, c.name, Run(c.url, inFlight, c.options), idle);
    return 0;
}
