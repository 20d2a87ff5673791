// Frame cost of the whole service client (the controller, the facade's start-up handshake with
// its time-outs and 10 s retries, the connectivity monitor, the HTTP poller) while the tracker
// answers late, never, or is not there at all. The engine runs real 60 Hz frames for 12 s a case
// (the network needs wall time), so a case sees the first attempt, its time-out and a retry.
// Reported: median and worst frame as the main thread's CPU time and as wall time, against the
// same frames with no tracker configured. The goal is a worst frame under 1 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "FrameTimes.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/os/Network.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmControllerBase.h"
#include "support/TestHttpServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using TestSupport::Reply;

constexpr int Frames = 12 * 60;
constexpr double FrameMicros = 1e6 / 60;

struct Figures : Bench::FrameFigures {
    std::string status;
};

Figures Run(const KavroGM::KavGmDeploymentSettings& deployment) {
    Platform::Engine engine;
    KavroGM::KavGmControllerBase::UseDeployment(deployment);
    engine.GetScene().CreateGameObject("KavGmController")->AddComponent<KavroGM::KavGmController>();

    Bench::FrameTimes times;
    auto next = Clock::now();
    for (int frame = 0; frame < Frames; ++frame) {
        times.Measure([&] { engine.Step(1.0f / 60); });
        next += std::chrono::microseconds(static_cast<long>(FrameMicros));
        std::this_thread::sleep_until(next);
    }
    Figures f;
    static_cast<Bench::FrameFigures&>(f) = Bench::Summarize(std::move(times));
    f.status = KavroGM::ToString(KavroGM::KavGm::Status());
    return f;
}

void Report(const char* name, const Figures& f, const Figures& offline) {
    std::printf("ROW\tservice client, %s (ends %s): median frame, CPU / wall\t%.0f / %.0f us\t%.0f / %.0f us no tracker\t-\t-\n",
                name, f.status.c_str(), f.cpuMedian, f.median, offline.cpuMedian, offline.median);
    std::printf("ROW\tservice client, %s: worst frame, CPU / wall\t%.0f / %.0f us\t%.0f / %.0f us no tracker\t-\t< 1000 us\n",
                name, f.cpuWorst, f.worst, offline.cpuWorst, offline.worst);
    std::fflush(stdout);
}

} // namespace

int main() {
    Platform::Network::OverrideReachability(Platform::NetworkReachability::ReachableViaLocalAreaNetwork);
    KavroGM::RegisterServiceClientComponents();

    TestSupport::TestHttpServer late, never, good;
    const std::string reply = R"({"ServerReturnCode":0,"playerId":42,"gameSettings":"{}","settings":"{}"})";
    late.Script("/tracker/initialize", Reply::Json(200, reply).Delay(3000));
    never.Script("/tracker/initialize", Reply::Never());
    good.Script("/tracker/initialize", Reply::Json(200, reply));
    TestSupport::ClosedLoopbackPort closed;

    const Figures offline = Run({"", std::nullopt, std::nullopt});
    Report("tracker answers at once", Run({good.Url("/tracker"), 7, "bench-key"}), offline);
    Report("tracker answers after 3 s", Run({late.Url("/tracker"), 7, "bench-key"}), offline);
    Report("tracker never answers", Run({never.Url("/tracker"), 7, "bench-key"}), offline);
    Report("nothing listening", Run({closed.Url("/tracker"), 7, "bench-key"}), offline);
    return 0;
}
