#pragma once
// One answer for the run to "is the device online?", refreshed once a second (real time) from
// the engine's reachability report, with an event when the answer changes. Nothing is sent over
// the network to find out.
#include <functional>

#include "foundation/KavLog.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/os/Network.h"

namespace KavroUtils {

class InternetConnectionController {
public:
    InternetConnectionController() = delete;

    // Starts the monitor; later calls do nothing.
    static void Initialize();

    // False until Initialize has taken a first reading.
    static bool HasConnection();
    // Raises StatusChanged when the flag changes.
    static void SetHasConnection(bool value);

    static Platform::Event<bool>& StatusChanged();

    // Runs the action now when connected, otherwise once at the first change to connected.
    static void DoAfterConnectionAvailable(std::function<void()> action);

    static KavroLog::KavLog& Log();

private:
    static void TakeReachability(Platform::NetworkReachability reachability);
    static Platform::Routine CheckRoutine();
};

} // namespace KavroUtils
