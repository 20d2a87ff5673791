#pragma once
// What the device, the network and the data folder are for one run of the engine, in one piece:
// the program builds it from its options and hands it to the start-up, which puts it in place
// once the engine exists. The engine keeps it (Device's, Network's and the preferences' state are
// engine services) and drops it with itself, so every new engine starts from a plain desktop run.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/Device.h"
#include "platform/os/Network.h"

namespace Platform {

struct RunContext {
    // Where the preferences database and the device id are kept; empty: nowhere (the preferences
    // are in memory).
    std::filesystem::path dataDirectory;
    std::optional<NetworkReachability> network;          // none: the OS's reachability
    std::optional<RuntimePlatform> simulatedPlatform;    // none: the platform it runs on
    std::optional<std::string> advertisingId;            // none: the platform's (zero) id
    std::optional<TrackingAuthorization> trackingAnswer; // none: the tracking prompt stays open

    // Puts what it sets in place for the running engine (what it leaves unset stays as it is).
    // With a data directory, the preferences in use are its database from then on (a store of
    // another file, or one made in memory before, is closed): apply it first, as Boot does.
    void Apply() const;
};

} // namespace Platform
