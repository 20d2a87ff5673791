#pragma once
// An engine on the virtual clock with the service controller in its scene, a scriptable tracker
// on loopback, and a clock that moves only when the test says: time spent waiting for the
// network counts as no time at all, so real-time waits (retries, time steps) are exact.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/KavLog.h"
#include "platform/core/Engine.h"
#include "platform/core/EngineLog.h"
#include "platform/core/Time.h"
#include "platform/os/Device.h"
#include "platform/os/Http.h"
#include "platform/os/Network.h"
#include "platform/os/Preferences.h"
#include "service_client/KavGm.h"
#include "service_client/KavGmControllerBase.h"
#include "support/EngineTest.h"
#include "support/TestHttpServer.h"
#include "support/VirtualNetwork.h"

namespace ServiceClientTest {

using TestSupport::Reply;

inline constexpr const char* kSecret = "s3cret-Key-42";
inline constexpr const char* kInitialize = "/tracker/initialize";

// A success reply; `extra` is spliced in as more members ("\"settings\":\"{}\"").
inline std::string GoodReply(const std::string& extra = "", long long playerId = 4242) {
    std::string body = R"({"ServerReturnCode":0,"playerId":)" + std::to_string(playerId) +
                       R"(,"gameSettings":"{\"appStoreId\":\"123\",\"minClientVersion\":0.05,\"trackProgress\":true}")";
    if (!extra.empty()) body += "," + extra;
    return body + "}";
}

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::Network::OverrideReachability(Platform::NetworkReachability::ReachableViaLocalAreaNetwork);
        KavroLog::KavLog::IsDebugModeOn = true;
        KavroGM::RegisterServiceClientComponents();
    }
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }

    // The controller with the loopback tracker (or the given deployment), set up as a scene does.
    KavroGM::KavGmController* Boot(std::optional<KavroGM::KavGmDeploymentSettings> deployment = {}) {
        if (!deployment) deployment = KavroGM::KavGmDeploymentSettings{server.Url("/tracker"), 7, std::string(kSecret)};
        KavroGM::KavGmControllerBase::UseDeployment(*deployment);
        KavroGM::KavGm::StatusChanged.Subscribe([this](KavroGM::InitializationStatus status) {
            statuses.emplace_back(status, Platform::Time::RealtimeSinceStartup());
        });
        Platform::GameObject* object = engine.GetScene().CreateGameObject("KavGmController");
        return object->AddComponent<KavroGM::KavGmController>();
    }

    // From now on the requests go to a network on the engine's clock instead of the loopback
    // server: replies and time-outs come as the frames move the clock (scripted on the network,
    // by path; Boot's tracker URL stays as it is).
    TestSupport::VirtualNetwork& UseVirtualNetwork() {
        network = TestSupport::VirtualNetwork::Install();
        return *network;
    }

    // Advances the clock by `seconds` in frames of `dt`; whenever a request is in flight the
    // frames stand still until it is done (on the virtual network: until its reply or time-out
    // is due).
    void Run(double seconds, float dt = 0.05f) {
        const double end = Platform::Time::RealtimeSinceStartup() + seconds - 1e-6;
        while (Platform::Time::RealtimeSinceStartup() < end) {
            Settle();
            engine.Step(dt);
        }
        Settle();
    }
    void Settle() {
        if (network) {
            // What is due now arrives within a few frames of no time at all.
            for (int i = 0; i < 100 && Platform::Http::InFlight() > network->Waiting(); ++i) engine.Step(0);
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Platform::Http::InFlight() > 0 && std::chrono::steady_clock::now() < deadline) {
            Platform::Http::WaitForNetwork(20);
            engine.Step(0);
        }
    }

    std::vector<KavroGM::InitializationStatus> StatusNames() const {
        std::vector<KavroGM::InitializationStatus> out;
        for (const auto& s : statuses) out.push_back(s.first);
        return out;
    }

    TestSupport::TestHttpServer server;
    Platform::Engine engine;
    Platform::EngineLog::Capture log;
    TestSupport::VirtualNetwork* network = nullptr; // owned by the engine
    std::vector<std::pair<KavroGM::InitializationStatus, double>> statuses;
};

// For tables of cases that each start the client anew, as a phone starts the app: every case
// is a fresh engine with the service client's components, and nothing of the last case stays.
class FreshClientTest : public TestSupport::EngineTest {
protected:
    void SetUp() override { KavroLog::KavLog::IsDebugModeOn = true; }
    void TearDown() override { KavroLog::KavLog::IsDebugModeOn = false; }

    // Ends the last case's engine and starts the next one.
    void NewClient() {
        RestartEngine();
        KavroGM::RegisterServiceClientComponents();
    }
    // The controller on an object of its own; `configure` runs before it wakes.
    KavroGM::KavGmController* AddController(const std::function<void(KavroGM::KavGmController&)>& configure = {}) {
        Platform::GameObject* object = engine.GetScene().CreateGameObject("KavGm");
        object->SetActive(false);
        auto* controller = object->AddComponent<KavroGM::KavGmController>();
        if (configure) configure(*controller);
        object->SetActive(true);
        return controller;
    }
};

} // namespace ServiceClientTest
