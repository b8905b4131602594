#include "vpnengine/tunnel_network.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace lark {
namespace {

using Arguments = std::vector<std::string>;

IpAddress address(std::string_view text) { return parse_ip_address(text).value(); }
IpPrefix prefix(std::string_view text) { return parse_address_prefix(text).value(); }

std::string text_of(const IpPrefix& route) {
    return ip_address_text(route.address) + "/" + std::to_string(route.length);
}

std::vector<std::string> texts(const std::vector<IpPrefix>& routes) {
    std::vector<std::string> result;
    for (const IpPrefix& route : routes) result.push_back(text_of(route));
    return result;
}

// Records every netsh command; a command whose joined text is in `failing` fails with a netsh
// error text.
struct RecordingNetsh {
    std::vector<Arguments> commands;
    std::set<std::string> failing;
    int pauses = 0;
    std::vector<std::string> log;

    Status configure(std::uint32_t index, const TunnelConfig& config, const std::vector<IpAddress>& servers) {
        return configure_network_through(
            [this](const Arguments& arguments) -> Status {
                commands.push_back(arguments);
                std::string joined;
                for (const auto& argument : arguments) joined += (joined.empty() ? "" : " ") + argument;
                if (failing.contains(joined)) return fail("netsh " + joined + ": refused");
                return {};
            },
            [this](std::chrono::milliseconds wait) {
                EXPECT_EQ(wait, std::chrono::milliseconds(500));
                ++pauses;
            },
            index, config, servers, [this](std::string_view line) { log.emplace_back(line); });
    }
};

Arguments show(const char* family) { return {"interface", family, "show", "interface", "interface=7"}; }
Arguments mtu(const char* family, const char* value) {
    return {"interface", family, "set", "subinterface", "interface=7", std::string("mtu=") + value, "store=active"};
}
Arguments metric(const char* family) { return {"interface", family, "set", "interface", "interface=7", "metric=1"}; }
Arguments route(const char* family, const std::string& prefix_text) {
    return {"interface",
            family,
            "add",
            "route",
            "prefix=" + prefix_text,
            "interface=7",
            std::string(family) == "ipv4" ? "nexthop=0.0.0.0" : "nexthop=::",
            "metric=0",
            "store=active"};
}

TunnelConfig example_tunnel() {
    TunnelConfig config;
    config.addresses = {"10.0.0.2/24", "fd00::2/64", "10.0.0.3/24"};
    config.dns = {"192.0.2.53", "dns.example", "2001:db8::53", "198.51.100.53"};
    PeerConfig first;
    first.allowed_ips = {"::/0", "10.9.0.0/16"};
    PeerConfig second;
    second.allowed_ips = {"fd01::/64", "192.168.5.7/24"};
    config.peers = {first, second};
    return config;
}

TEST(ConfigureNetwork, IssuesEveryCommandOfATunnelInOrder) {
    RecordingNetsh netsh;
    ASSERT_TRUE(netsh.configure(7, example_tunnel(), {address("198.51.100.7")}));
    const std::vector<Arguments> expected = {
        show("ipv4"),
        {"interface", "ipv4", "set", "address", "name=7", "source=static", "address=10.0.0.2", "mask=255.255.255.0",
         "store=active"},
        {"interface", "ipv6", "add", "address", "interface=7", "address=fd00::2/64", "store=active"},
        {"interface", "ipv4", "add", "address", "name=7", "address=10.0.0.3", "mask=255.255.255.0", "store=active"},
        mtu("ipv4", "1420"),
        metric("ipv4"),
        mtu("ipv6", "1420"),
        metric("ipv6"),
        route("ipv6", "::/1"),
        route("ipv6", "8000::/1"),
        route("ipv4", "10.9.0.0/16"),
        route("ipv6", "fd01::/64"),
        route("ipv4", "192.168.5.7/24"),
        {"interface", "ipv4", "set", "dnsservers", "name=7", "source=static", "address=192.0.2.53", "validate=no"},
        {"interface", "ipv6", "set", "dnsservers", "name=7", "source=static", "address=2001:db8::53", "validate=no"},
        {"interface", "ipv4", "add", "dnsservers", "name=7", "address=198.51.100.53", "validate=no"},
    };
    EXPECT_EQ(netsh.commands, expected);
    EXPECT_TRUE(netsh.log.empty());
    EXPECT_EQ(netsh.pauses, 0);
}

TEST(ConfigureNetwork, FullTunnelRoutesAroundTheServer) {
    TunnelConfig config;
    config.addresses = {"10.0.0.2/32"};
    config.mtu = 1380;
    PeerConfig peer;
    peer.allowed_ips = {"0.0.0.0/0"};
    config.peers = {peer};
    RecordingNetsh netsh;
    ASSERT_TRUE(netsh.configure(7, config, {address("198.51.100.7")}));
    ASSERT_EQ(netsh.commands.size(), 2u + 4u + 32u);
    EXPECT_EQ(netsh.commands[2], mtu("ipv4", "1380"));
    EXPECT_EQ(netsh.commands[4], mtu("ipv6", "1380"));
    const std::vector<std::string> first = {"0.0.0.0/1",   "128.0.0.0/2", "224.0.0.0/3", "208.0.0.0/4",
                                            "200.0.0.0/5", "192.0.0.0/6", "196.0.0.0/7", "199.0.0.0/8"};
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(netsh.commands[6 + i], route("ipv4", first[i]));
    EXPECT_EQ(netsh.commands[6 + 29], route("ipv4", "198.51.100.0/30"));
    EXPECT_EQ(netsh.commands[6 + 30], route("ipv4", "198.51.100.4/31"));
    EXPECT_EQ(netsh.commands[6 + 31], route("ipv4", "198.51.100.6/32"));
}

// The routes cover every address of the prefix but the server, each exactly once.
void expect_exact_cover(const IpPrefix& allowed, const IpAddress& server, const std::vector<IpPrefix>& routes) {
    ASSERT_FALSE(allowed.family() == IpFamily::ipv6);
    double covered = 0;
    for (const IpPrefix& route : routes) {
        EXPECT_FALSE(prefix_contains(route, server)) << text_of(route);
        EXPECT_TRUE(prefix_contains(allowed, route.address)) << text_of(route);
        covered += static_cast<double>(std::uint64_t{1} << (32 - route.length));
    }
    EXPECT_EQ(covered, static_cast<double>(std::uint64_t{1} << (32 - allowed.length)) - 1);
}

TEST(RoutePrefixes, FollowTheServerExclusionRules) {
    struct Case {
        const char* allowed;
        std::vector<const char*> servers;
        std::size_t count;
        std::vector<std::string> first;
        std::vector<std::string> last;
    };
    const std::vector<Case> cases = {
        {"0.0.0.0/0", {"198.51.100.7"}, 32, {"0.0.0.0/1", "128.0.0.0/2"}, {"198.51.100.4/31", "198.51.100.6/32"}},
        {"10.0.0.0/8",
         {"10.1.2.3"},
         24,
         {"10.128.0.0/9", "10.64.0.0/10", "10.32.0.0/11"},
         {"10.1.2.4/30", "10.1.2.0/31", "10.1.2.2/32"}},
        {"0.0.0.0/0", {"2001:db8::1"}, 2, {"0.0.0.0/1", "128.0.0.0/1"}, {}},
        {"::/0", {"198.51.100.7"}, 2, {"::/1", "8000::/1"}, {}},
        {"10.0.0.1/32", {"10.0.0.1"}, 1, {"10.0.0.1/32"}, {}},
        {"10.0.0.0/8", {"192.0.2.1"}, 1, {"10.0.0.0/8"}, {}},
        {"10.7.0.0/16", {"10.7.0.1", "10.7.255.254"}, 16, {"10.7.128.0/17"}, {"10.7.0.0/32"}},
        {"192.0.2.99/0", {"2001:db8::1"}, 2, {"0.0.0.0/1", "128.0.0.0/1"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<IpAddress> servers;
        for (const char* server : c.servers) servers.push_back(address(server));
        const auto routes = texts(route_prefixes(prefix(c.allowed), servers));
        ASSERT_EQ(routes.size(), c.count) << c.allowed;
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(routes[i], c.first[i]) << c.allowed;
        for (std::size_t i = 0; i < c.last.size(); ++i)
            EXPECT_EQ(routes[routes.size() - c.last.size() + i], c.last[i]) << c.allowed;
    }
    expect_exact_cover(prefix("0.0.0.0/0"), address("198.51.100.7"),
                       route_prefixes(prefix("0.0.0.0/0"), {address("198.51.100.7")}));
    expect_exact_cover(prefix("10.7.0.0/16"), address("10.7.0.1"),
                       route_prefixes(prefix("10.7.0.0/16"), {address("10.7.0.1"), address("10.7.255.254")}));
}

TEST(RoutePrefixes, IPv6ServerInTheWholeRangeGivesOneRoutePerLength) {
    const auto routes = route_prefixes(prefix("::/0"), {address("2001:db8::5")});
    ASSERT_EQ(routes.size(), 128u);
    for (std::size_t i = 0; i < routes.size(); ++i) {
        EXPECT_EQ(routes[i].length, i + 1);
        EXPECT_FALSE(prefix_contains(routes[i], address("2001:db8::5")));
    }
    EXPECT_EQ(text_of(routes[0]), "8000::/1");
    EXPECT_EQ(text_of(routes[1]), "4000::/2");
    EXPECT_EQ(text_of(routes[127]), "2001:db8::4/128");
}

// A prefix written with host bits still routes everything of it but the server.
TEST(RoutePrefixes, HostBitsOfTheAllowedPrefixDoNotShiftTheSiblings) {
    const IpPrefix allowed = prefix("10.1.2.3/8");
    const IpAddress server = address("10.200.0.1");
    const auto routes = route_prefixes(allowed, {server});
    ASSERT_EQ(routes.size(), 24u);
    EXPECT_EQ(text_of(routes[0]), "10.0.0.0/9");
    expect_exact_cover(allowed, server, routes);
}

TEST(ConfigureNetwork, WaitsTwentyRoundsForTheAdapter) {
    RecordingNetsh netsh;
    netsh.failing = {"interface ipv4 show interface interface=7", "interface ipv6 show interface interface=7"};
    const Status result = netsh.configure(7, example_tunnel(), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Windows did not show the new adapter in time.");
    EXPECT_EQ(netsh.commands.size(), 40u);
    EXPECT_EQ(netsh.commands[0], show("ipv4"));
    EXPECT_EQ(netsh.commands[1], show("ipv6"));
    EXPECT_EQ(netsh.pauses, 20);
}

TEST(ConfigureNetwork, AdapterShownForIPv6IsEnough) {
    RecordingNetsh netsh;
    netsh.failing = {"interface ipv4 show interface interface=7"};
    ASSERT_TRUE(netsh.configure(7, example_tunnel(), {}));
    EXPECT_EQ(netsh.commands[0], show("ipv4"));
    EXPECT_EQ(netsh.commands[1], show("ipv6"));
    EXPECT_EQ(netsh.commands[2][2], "set");
    EXPECT_EQ(netsh.pauses, 0);
}

struct FailureCase {
    const char* name;
    std::vector<std::string> addresses;
    std::vector<std::string> allowed;
    std::set<std::string> failing;
    std::string error;  // empty: success
    std::vector<std::string> log;
    std::size_t commands;
};

TEST(ConfigureNetwork, FatalAndToleratedFailures) {
    const std::vector<FailureCase> cases = {
        {"bad address",
         {"10.0.0.2/24", "10.0.0.300/24"},
         {"10.9.0.0/16"},
         {},
         "Bad address in the tunnel file.",
         {},
         2},
        {"address refused",
         {"10.0.0.2/24"},
         {"10.9.0.0/16"},
         {"interface ipv4 set address name=7 source=static address=10.0.0.2 mask=255.255.255.0 store=active"},
         "netsh interface ipv4 set address name=7 source=static address=10.0.0.2 mask=255.255.255.0 store=active: "
         "refused",
         {},
         2},
        {"MTU refused is a note",
         {"10.0.0.2/24"},
         {"10.9.0.0/16"},
         {"interface ipv6 set subinterface interface=7 mtu=1420 store=active",
          "interface ipv4 set interface interface=7 metric=1"},
         "",
         {"note: netsh interface ipv6 set subinterface interface=7 mtu=1420 store=active: refused"},
         10},
        {"bad allowed address",
         {"10.0.0.2/24"},
         {"10.9.0.0/16", "10.9.0.0/33"},
         {},
         "Bad allowed address in the tunnel file.",
         {},
         7},
        {"route refused",
         {"10.0.0.2/24"},
         {"10.9.0.0/16", "10.8.0.0/16"},
         {"interface ipv4 add route prefix=10.9.0.0/16 interface=7 nexthop=0.0.0.0 metric=0 store=active"},
         "netsh interface ipv4 add route prefix=10.9.0.0/16 interface=7 nexthop=0.0.0.0 metric=0 store=active: refused",
         {},
         7},
        {"DNS refused is a note and the next server follows",
         {"10.0.0.2/24"},
         {},
         {"interface ipv4 set dnsservers name=7 source=static address=192.0.2.53 validate=no"},
         "",
         {"note: netsh interface ipv4 set dnsservers name=7 source=static address=192.0.2.53 validate=no: refused"},
         2 + 4 + 3},
    };
    for (const FailureCase& c : cases) {
        TunnelConfig config;
        config.addresses = c.addresses;
        config.dns = {"192.0.2.53", "2001:db8::53", "198.51.100.53"};
        PeerConfig peer;
        peer.allowed_ips = c.allowed;
        config.peers = {peer};
        RecordingNetsh netsh;
        netsh.failing = c.failing;
        const Status result = netsh.configure(7, config, {});
        if (c.error.empty()) {
            EXPECT_TRUE(result) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().text(), c.error) << c.name;
        }
        EXPECT_EQ(netsh.log, c.log) << c.name;
        EXPECT_EQ(netsh.commands.size(), c.commands) << c.name;
    }
}

TEST(ConfigureNetwork, SameRouteTwiceEndsWithTheSecondRefusal) {
    TunnelConfig config;
    PeerConfig peer;
    peer.allowed_ips = {"10.9.0.0/16"};
    config.peers = {peer, peer};
    int routes = 0;
    const Status result = configure_network_through(
        [&routes](const Arguments& arguments) -> Status {
            if (arguments[3] == "route" && ++routes == 2) return fail("netsh add route: The object already exists.");
            return {};
        },
        [](std::chrono::milliseconds) {}, 7, config, {}, [](std::string_view) {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "netsh add route: The object already exists.");
}

TEST(RunNetsh, JudgesExitCodeAndTheTwoMarkers) {
    const Arguments arguments = {"interface", "ipv4", "show", "interface", "interface=7"};
    EXPECT_TRUE(judge_netsh_answer(arguments, 0, "Ok.\n"));
    EXPECT_TRUE(judge_netsh_answer(arguments, 0, ""));
    const struct {
        int code;
        std::string output;
        std::string error;
    } failures[] = {
        {1, "  Element not found.\r\n\r\n", "netsh interface ipv4 show interface interface=7: Element not found."},
        {0, "The following command was not found: interface ipv4 show.",
         "netsh interface ipv4 show interface interface=7: The following command was not found: interface ipv4 show."},
        {0, "\nmtu=x is not a valid argument for this command.\n",
         "netsh interface ipv4 show interface interface=7: mtu=x is not a valid argument for this command."},
        {1, "bad \xff byte", "netsh interface ipv4 show interface interface=7: bad \xef\xbf\xbd byte"},
    };
    for (const auto& failure : failures) {
        const Status result = judge_netsh_answer(arguments, failure.code, failure.output);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), failure.error);
    }
}

TEST(Ipv4MaskText, DottedMasks) {
    const std::pair<int, const char*> cases[] = {{0, "0.0.0.0"},          {1, "128.0.0.0"},
                                                 {8, "255.0.0.0"},        {24, "255.255.255.0"},
                                                 {31, "255.255.255.254"}, {32, "255.255.255.255"}};
    for (const auto& [length, text] : cases) EXPECT_EQ(ipv4_mask_text(static_cast<std::uint8_t>(length)), text);
}

}  // namespace
}  // namespace lark
