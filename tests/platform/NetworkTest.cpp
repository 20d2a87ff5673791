/*
 * Checks how reachability is derived from the text of the two Linux routing tables, IPv4 first and
 * IPv6 second, and how an override replaces the derived answer. The tables are handed in as
 * strings, so the parsing cases need neither an engine nor a real network.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/os/Network.h"

using Platform::Network;
using Platform::NetworkReachability;

TEST(NetworkTest, ADefaultRouteIsReachableAndItsInterfaceTellsCarrierFromLocalNetwork) {
    const char* header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // Destination and mask are both zero, which makes this a default route. The carrier row below
    // is the same but for the interface name, so the name alone decides between the two results.
    const std::string lanDefault = std::string(header) + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string carrierDefault = std::string(header) + "wwan0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string subnetOnly = std::string(header) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    // Differs from lanDefault only in the flags, 0002 for 0003: the bit that marks a route as up
    // is clear, so the route does not count.
    const std::string downDefault = std::string(header) + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string v6Default =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fd000000000000000000000000000001 "
        "00000400 00000002 00000000 00000003     eth0\n";
    const std::string v6Loopback =
        "00000000000000000000000000000001 80 00000000000000000000000000000000 00 00000000000000000000000000000000 "
        "00000000 00000002 00000000 80200001       lo\n";
    EXPECT_EQ(Network::FromRouteTables(lanDefault, ""), NetworkReachability::ReachableViaLocalAreaNetwork);
    EXPECT_EQ(Network::FromRouteTables(carrierDefault, ""), NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(Network::FromRouteTables(subnetOnly, v6Loopback), NetworkReachability::NotReachable);
    EXPECT_EQ(Network::FromRouteTables(downDefault, ""), NetworkReachability::NotReachable);
    EXPECT_EQ(Network::FromRouteTables(header, v6Default), NetworkReachability::ReachableViaLocalAreaNetwork);
    EXPECT_EQ(Network::FromRouteTables("", ""), NetworkReachability::NotReachable);
}

TEST(NetworkTest, TheOverrideWinsUntilItIsTakenAway) {
    Platform::Engine engine;
    Network::OverrideReachability(NetworkReachability::NotReachable);
    EXPECT_EQ(Network::InternetReachability(), NetworkReachability::NotReachable);
    Network::OverrideReachability(NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(Network::InternetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);
    // An empty optional removes the override, so none is left set for later tests.
    Network::OverrideReachability(std::nullopt);
    EXPECT_FALSE(Network::ReachabilityOverride());
}
