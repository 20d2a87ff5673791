/*
 * Checks how the connection controller turns reachability into change reports and deferred
 * actions. The tests override the platform's reachability, step the engine's clock and compare
 * what the subscriber or the queued lambdas recorded. The fixture makes the network reachable and
 * subscribes before a test calls Initialize, so the first report is recorded too. Each test calls
 * Initialize itself, since one of them must see the state before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/InternetConnectionController.h"
#include "platform/core/Engine.h"
#include "platform/os/Network.h"
#include "support/EngineTest.h"

using KavroUtils::InternetConnectionController;
using Platform::NetworkReachability;

namespace {

class InternetConnectionControllerTest : public TestSupport::EngineTest {
protected:
    InternetConnectionControllerTest() : EngineTest(0.05f) {}
    void SetUp() override {
        Reach(NetworkReachability::ReachableViaLocalAreaNetwork);
        InternetConnectionController::StatusChanged().Subscribe([this](bool c) { changes.push_back(c); });
    }
    static void Reach(NetworkReachability r) { Platform::Network::OverrideReachability(r); }
    std::vector<bool> changes;
};

} // namespace

TEST_F(InternetConnectionControllerTest, ReportsChangesOfTheConnectionOnlyWithinASecond) {
    EXPECT_FALSE(InternetConnectionController::HasConnection()) << "false before Initialize, even when online";
    InternetConnectionController::Initialize();
    EXPECT_EQ(changes, std::vector<bool>{true});
    // A second Initialize must not report the same state again: the next check of the list still
    // expects a single entry.
    InternetConnectionController::Initialize();
    Reach(NetworkReachability::ReachableViaCarrierDataNetwork);
    StepSeconds(2);
    EXPECT_EQ(changes, std::vector<bool>{true}) << "local network to carrier data changes nothing visible";
    Reach(NetworkReachability::NotReachable);
    StepSeconds(1.05);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(InternetConnectionController::HasConnection());
}

TEST_F(InternetConnectionControllerTest, ActionsWaitingForAConnectionRunOnceInOrder) {
    Reach(NetworkReachability::NotReachable);
    InternetConnectionController::Initialize();
    std::vector<std::string> ran;
    InternetConnectionController::DoAfterConnectionAvailable([&] { ran.push_back("a"); });
    InternetConnectionController::DoAfterConnectionAvailable([&] { ran.push_back("b"); });
    StepSeconds(2);
    EXPECT_TRUE(ran.empty());
    Reach(NetworkReachability::ReachableViaLocalAreaNetwork);
    StepSeconds(1.05);
    // Losing and regaining the connection gives the queue a second chance to run, so an action
    // kept after its first run would appear twice.
    Reach(NetworkReachability::NotReachable);
    StepSeconds(1.05);
    Reach(NetworkReachability::ReachableViaLocalAreaNetwork);
    StepSeconds(1.05);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    InternetConnectionController::DoAfterConnectionAvailable([&] { ran.push_back("now"); });
    // No step lies between the call and this check: with a connection present, the action runs
    // inside the call.
    EXPECT_EQ(ran.back(), "now");
}
