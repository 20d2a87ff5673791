#include "platform/os/RunContext.h"

namespace Platform {

void RunContext::Apply() const {
    if (!dataDirectory.empty()) Device::SetDataDirectory(dataDirectory);
    if (network) Network::OverrideReachability(network);
    if (simulatedPlatform) Device::SimulatePlatform(simulatedPlatform);
    if (advertisingId) Device::SimulateAdvertisingIdentifier(advertisingId);
    if (trackingAnswer) Device::SimulateTrackingPromptAnswer(trackingAnswer);
}

} // namespace Platform
