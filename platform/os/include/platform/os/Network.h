#pragma once
// Whether the device can reach a network, as the OS reports it: no request is sent to find out.
// On Linux a default route (IPv4 or IPv6) counts as reachable; one through a mobile-broadband
// interface (wwan*, ppp*, rmnet*, ccmni*) counts as the carrier's data network, any other as a
// local area network. A run can override the answer (--network online|offline), so a tracker on
// loopback works in a sandbox that has no routes.
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

enum class NetworkReachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

class Network {
public:
    Network() = delete;

    static NetworkReachability InternetReachability();

    // Makes InternetReachability answer `reachability`; nullopt goes back to the OS's answer.
    static void OverrideReachability(std::optional<NetworkReachability> reachability);
    static std::optional<NetworkReachability> ReachabilityOverride();

    // The OS reads without the override, for tests and tools. The texts are the contents of
    // /proc/net/route and /proc/net/ipv6_route.
    static NetworkReachability FromRouteTables(std::string_view ipv4Routes, std::string_view ipv6Routes);
    static bool IsCarrierInterface(std::string_view interfaceName);
};

} // namespace Platform
