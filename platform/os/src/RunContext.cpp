#include "platform/os/RunContext.h"

#include "platform/core/EngineLog.h"
#include "platform/os/Preferences.h"

namespace Platform {

namespace fs = std::filesystem;

void RunContext::Apply() const {
    if (!dataDirectory.empty()) {
        Device::SetDataDirectory(dataDirectory);
        // The run's preferences live there (the program may have opened them already, to report
        // their problems its own way).
        const fs::path prefs = PrefsFile(dataDirectory);
        if (Preferences::Store().Path() != prefs) {
            std::string warning;
            Preferences::Use(PrefsStore::OpenOrRecover(prefs, &warning));
            if (!warning.empty()) EngineLog::Warning("preferences: " + warning);
        }
    }
    if (network) Network::OverrideReachability(network);
    if (simulatedPlatform) Device::SimulatePlatform(simulatedPlatform);
    if (advertisingId) Device::SimulateAdvertisingIdentifier(advertisingId);
    if (trackingAnswer) Device::SimulateTrackingPromptAnswer(trackingAnswer);
}

} // namespace Platform
