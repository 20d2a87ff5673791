/*
 * Polls the platform's network reachability about once a second and turns it into a yes/no
 * connection state, raising an event when that state flips. Initialize starts the polling; each
 * reading goes through TakeReachability to SetHasConnection, which notifies subscribers. All of it
 * works on one shared State.
 */
#include "foundation/InternetConnectionController.h"

#include <memory>

#include "foundation/CoroutineController.h"
#include "platform/core/Engine.h"

namespace KavroUtils {

namespace {

struct State {
    bool hasConnection = false;
    Platform::NetworkReachability last = Platform::NetworkReachability::NotReachable;
    bool initialized = false;
    Platform::Event<bool> statusChanged;
};

State& Shared() {
    return Platform::Service<State>();
}

} // namespace

KavroLog::KavLog& InternetConnectionController::Log() {
    static KavroLog::KavLog log("InternetConnectionController", KavroLog::DebugLevels::Info);
    return log;
}

Platform::Event<bool>& InternetConnectionController::StatusChanged() { return Shared().statusChanged; }

bool InternetConnectionController::HasConnection() { return Shared().hasConnection; }

void InternetConnectionController::SetHasConnection(bool value) {
    State& state = Shared();
    if (state.hasConnection == value) return;
    // Stored before the event is raised, so a handler that calls HasConnection sees the new value.
    state.hasConnection = value;
    state.statusChanged.Raise(value);
}

void InternetConnectionController::TakeReachability(Platform::NetworkReachability reachability) {
    State& state = Shared();
    // Starts as NotReachable, so a first offline reading raises nothing. A change between two
    // reachable kinds updates last, but SetHasConnection(true) then finds no difference.
    if (reachability == state.last) return;
    state.last = reachability;
    SetHasConnection(reachability != Platform::NetworkReachability::NotReachable);
}

void InternetConnectionController::Initialize() {
    State& state = Shared();
    if (state.initialized) return;
    // Set before the first reading, whose handlers may call Initialize again.
    state.initialized = true;
    TakeReachability(Platform::Network::InternetReachability());
    KavroCoroutine::CoroutineController::StartCoroutine(CheckRoutine().DeclaredBy("InternetConnectionController"));
}

Platform::Routine InternetConnectionController::CheckRoutine() {
    for (;;) {
        TakeReachability(Platform::Network::InternetReachability());
        co_yield Platform::WaitForSecondsRealtime(1.0f);
    }
}

void InternetConnectionController::DoAfterConnectionAvailable(std::function<void()> action) {
    if (HasConnection()) {
        if (action) action();
        return;
    }
    // The callback needs its own id to unsubscribe, but Subscribe returns it only afterwards,
    // hence the shared holder.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = StatusChanged().Subscribe([id, action = std::move(action)](bool connected) {
        if (!connected) return;
        StatusChanged().Unsubscribe(*id);
        if (action) action();
    });
}

} // namespace KavroUtils
