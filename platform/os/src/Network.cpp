/*
 * Tells whether the device is offline, on a local network or on a carrier's network.
 * InternetReachability takes the override first, then the browser's answer under Emscripten, or
 * else the text of the two Linux route tables, which FromRouteTables parses without touching the
 * system itself. The override sits in state shared through the engine, and its setter and getter
 * both lock that state's mutex.
 */
#include "platform/os/Network.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/core/Engine.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// What the browser knows: online or not, and (Chrome on a phone) whether over a mobile network.
// 0 offline, 1 online, 2 online over a mobile network.
EM_JS(int, BrowserReachability, (), {
    if (typeof navigator === 'undefined' || navigator.onLine === false) return 0;
    var type = navigator.connection && navigator.connection.type;
    return type === 'cellular' ? 2 : 1;
});
#endif

namespace Platform {

namespace {

struct State {
    std::mutex mutex;
    // Empty means no override, which differs from an override that says NotReachable.
    std::optional<NetworkReachability> overridden;
};

// The engine's, as the device's state: a new engine starts without an override.
State& Shared() { return Service<State>(); }

// A file that cannot be opened reads as empty text, so it adds no routes.
std::string ReadText(const char* path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words are views into `line`: they must not outlive the text behind it.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks leave i == start, so no empty word is added.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

template <class F>
void ForEachLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a final newline `end` is npos, and substr then takes the whole rest.
        f(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// "0003" gives 3, whose lowest bit is set: up. "0002" gives false, as do empty text and any
// non-hex character.
bool HexFlagsUp(std::string_view flags) {
    unsigned long value = 0;
    for (const char c : flags) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    return (value & 0x1) != 0; // RTF_UP
}

} // namespace

bool Network::IsCarrierInterface(std::string_view name) {
    // Matches by prefix, so "rmnet0" counts; substr clamps, so a name shorter than the prefix
    // simply differs.
    for (const std::string_view prefix : {"wwan", "ppp", "rmnet", "ccmni"})
        if (name.substr(0, prefix.size()) == prefix) return true;
    return false;
}

NetworkReachability Network::FromRouteTables(std::string_view ipv4Routes, std::string_view ipv6Routes) {
    bool local = false, carrier = false;
    auto take = [&](std::string_view interfaceName) {
        // A default route on loopback leads nowhere outside and must not count as a local network.
        if (interfaceName == "lo") return;
        (IsCarrierInterface(interfaceName) ? carrier : local) = true;
    };
    // Iface Destination Gateway Flags ...: a default route has destination 00000000.
    ForEachLine(ipv4Routes, [&](std::string_view line) {
        const auto w = Words(line);
        // The size test must come first, since it guards the indexing. The heading line drops out
        // because its second word is no destination.
        if (w.size() >= 4 && w[1] == "00000000" && HexFlagsUp(w[3])) take(w[0]);
    });
    // dest prefixlen src srcprefixlen nexthop metric refcnt use flags iface
    ForEachLine(ipv6Routes, [&](std::string_view line) {
        const auto w = Words(line);
        // The prefix length must be zero too: an all-zero destination with a longer prefix is not
        // a default route.
        if (w.size() >= 10 && w[0] == std::string_view("00000000000000000000000000000000") && w[1] == "00" &&
            HexFlagsUp(w[8]))
            take(w[9]);
    });
    // Local wins when both kinds have a default route: wlan0 and rmnet0 both up give the local
    // network.
    if (local) return NetworkReachability::ReachableViaLocalAreaNetwork;
    if (carrier) return NetworkReachability::ReachableViaCarrierDataNetwork;
    return NetworkReachability::NotReachable;
}

NetworkReachability Network::InternetReachability() {
    if (auto overridden = ReachabilityOverride()) return *overridden;
#ifdef __EMSCRIPTEN__
    switch (BrowserReachability()) {
    case 0: return NetworkReachability::NotReachable;
    case 2: return NetworkReachability::ReachableViaCarrierDataNetwork;
    default: return NetworkReachability::ReachableViaLocalAreaNetwork;
    }
#endif
    return FromRouteTables(ReadText("/proc/net/route"), ReadText("/proc/net/ipv6_route"));
}

// Passing nullopt removes the override, so detection answers again.
void Network::OverrideReachability(std::optional<NetworkReachability> reachability) {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    state.overridden = reachability;
}

std::optional<NetworkReachability> Network::ReachabilityOverride() {
    auto& state = Shared();
    std::lock_guard lock(state.mutex);
    return state.overridden;
}

} // namespace Platform
