// configure_network against a real interface, inside a network namespace of the test's own.
#include <net/if.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "platform/linux/tunnel_rules.h"
#include "support/netns.h"
#include "support/peer_programs.h"
#include "vpnengine/tunnel_network.h"

namespace lark {
namespace {

using testing::InNamespace;
using testing::TestNamespaces;

// What `ip -n <namespace> ...` prints.
std::string ip_output(const std::string& space, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-n", space});
    const auto outcome = run_child(ChildProgram{testing::programs::ip, arguments, {"LC_ALL=C"}, std::nullopt});
    return outcome ? outcome->output : std::string{};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string whole_file(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A namespace with the TUN interface "lkwg" up, as the runner makes it.
class TunnelNetworkInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = testing::netns_unavailable_reason();
        if (!why.empty()) GTEST_SKIP() << why;
        space_ = spaces_.add("tunnet");
        ASSERT_FALSE(space_.empty());
        ASSERT_TRUE(testing::run_ip({"-n", space_, "tuntap", "add", "dev", "lkwg", "mode", "tun"}));
        ASSERT_TRUE(testing::run_ip({"-n", space_, "link", "set", "lkwg", "up"}));
        InNamespace inside(space_);
        ASSERT_TRUE(inside.entered());
        index_ = ::if_nametoindex("lkwg");
        ASSERT_NE(index_, 0u);
    }

    Status configure(const TunnelConfig& config, const std::vector<IpAddress>& servers) {
        InNamespace inside(space_);
        return configure_network(index_, config, servers, [this](std::string_view line) { log_.emplace_back(line); });
    }

    TestNamespaces spaces_;
    std::string space_;
    std::uint32_t index_ = 0;
    std::vector<std::string> log_;
};

TEST_F(TunnelNetworkInNamespace, SetsAddressesMtuAndRoutesAndLeavesTheDnsToTheRunner) {
    struct stat before {};
    const bool has_resolv_conf = ::stat("/etc/resolv.conf", &before) == 0;
    const std::string resolv_conf = whole_file("/etc/resolv.conf");

    TunnelConfig config;
    config.addresses = {"10.7.0.2/24", "fd00:7::2/64", "10.7.0.3/24"};
    config.mtu = 1380;
    config.dns = {"192.0.2.53"};
    PeerConfig peer;
    peer.allowed_ips = {"10.20.30.40/16", "198.51.100.0/24", "fd01::1/64"};
    config.peers = {peer};
    ASSERT_TRUE(configure(config, {}));

    const std::string ipv4 = ip_output(space_, {"-4", "-o", "address", "show", "dev", "lkwg"});
    EXPECT_NE(ipv4.find("inet 10.7.0.2/24"), std::string::npos) << ipv4;
    EXPECT_NE(ipv4.find("inet 10.7.0.3/24"), std::string::npos) << ipv4;
    EXPECT_NE(ipv4.find("noprefixroute"), std::string::npos) << ipv4;
    const std::string ipv6 = ip_output(space_, {"-6", "-o", "address", "show", "dev", "lkwg"});
    EXPECT_NE(ipv6.find("inet6 fd00:7::2/64"), std::string::npos) << ipv6;

    // The allowed prefixes with host bits cleared in the tunnel's own table, and no prefix route of
    // an address anywhere.
    const std::string table = std::to_string(tunnel_route_table(index_));
    const auto routes4 = lines_of(ip_output(space_, {"-4", "route", "show", "table", table}));
    ASSERT_EQ(routes4.size(), 2u) << ip_output(space_, {"-4", "route", "show", "table", table});
    EXPECT_EQ(routes4[0].rfind("10.20.0.0/16 dev lkwg", 0), 0u) << routes4[0];
    EXPECT_EQ(routes4[1].rfind("198.51.100.0/24 dev lkwg", 0), 0u) << routes4[1];
    EXPECT_TRUE(lines_of(ip_output(space_, {"-4", "route", "show", "dev", "lkwg"})).empty());
    const std::string routes6 = ip_output(space_, {"-6", "route", "show", "table", table});
    EXPECT_NE(routes6.find("fd01::/64 dev lkwg"), std::string::npos) << routes6;
    EXPECT_EQ(ip_output(space_, {"-6", "route", "show", "table", "all"}).find("fd00:7::/64"), std::string::npos);

    EXPECT_NE(ip_output(space_, {"link", "show", "dev", "lkwg"}).find(" mtu 1380 "), std::string::npos);
    {
        InNamespace inside(space_);
        EXPECT_EQ(whole_file("/proc/sys/net/ipv6/conf/lkwg/mtu"), "1380\n");
    }

    // DNS: resolved does not serve this namespace, so the set-up leaves the servers to the runner's
    // resolver file; nothing is noted and the resolver file is untouched here.
    EXPECT_TRUE(log_.empty()) << log_[0];

    struct stat after {};
    EXPECT_EQ(::stat("/etc/resolv.conf", &after) == 0, has_resolv_conf);
    if (has_resolv_conf) {
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(whole_file("/etc/resolv.conf"), resolv_conf);
}

TEST_F(TunnelNetworkInNamespace, FullTunnelLeavesTheServerOutside) {
    // The physical side: the server's network on a second interface.
    ASSERT_TRUE(testing::run_ip({"-n", space_, "tuntap", "add", "dev", "lkup", "mode", "tun"}));
    ASSERT_TRUE(testing::run_ip({"-n", space_, "address", "add", "198.51.100.1/24", "dev", "lkup"}));
    ASSERT_TRUE(testing::run_ip({"-n", space_, "link", "set", "lkup", "up"}));
    TunnelConfig config;
    config.addresses = {"10.7.0.2/32"};
    PeerConfig peer;
    peer.allowed_ips = {"0.0.0.0/0"};
    config.peers = {peer};
    ASSERT_TRUE(configure(config, {parse_ip_address("198.51.100.7").value()}));
    const auto routes =
        lines_of(ip_output(space_, {"-4", "route", "show", "table", std::to_string(tunnel_route_table(index_))}));
    EXPECT_EQ(routes.size(), 32u);
    EXPECT_NE(ip_output(space_, {"route", "get", "192.0.2.1"}).find("dev lkwg"), std::string::npos);
    EXPECT_NE(ip_output(space_, {"route", "get", "198.51.100.6"}).find("dev lkwg"), std::string::npos);
    EXPECT_NE(ip_output(space_, {"route", "get", "198.51.100.7"}).find("dev lkup"), std::string::npos);
    EXPECT_NE(ip_output(space_, {"link", "show", "dev", "lkwg"}).find(" mtu 1420 "), std::string::npos);
    EXPECT_TRUE(log_.empty());
}

// As on Windows: the tunnel's route beats an equal prefix (the LAN's own /24, the on-link /64)
// without that route going, a more specific LAN route still wins, and a second tunnel routing the
// same prefix fails with a text that names it. The rules go once their interface has gone.
TEST_F(TunnelNetworkInNamespace, TunnelRoutesWinTiesAndLoseToMoreSpecificRoutes) {
    ASSERT_TRUE(testing::run_ip({"-n", space_, "tuntap", "add", "dev", "lkup", "mode", "tun"}));
    ASSERT_TRUE(testing::run_ip({"-n", space_, "address", "add", "192.168.1.1/24", "dev", "lkup"}));
    ASSERT_TRUE(testing::run_ip({"-n", space_, "address", "add", "fd00:1::1/64", "dev", "lkup", "nodad"}));
    ASSERT_TRUE(testing::run_ip({"-n", space_, "link", "set", "lkup", "up"}));
    ASSERT_TRUE(testing::run_ip({"-n", space_, "route", "add", "192.168.1.128/25", "dev", "lkup"}));
    TunnelConfig config;
    config.addresses = {"10.7.0.2/32", "fd00:7::2/128"};
    PeerConfig peer;
    peer.allowed_ips = {"192.168.1.0/24", "fd00:1::/64"};
    config.peers = {peer};
    ASSERT_TRUE(configure(config, {}));
    const auto device_for = [this](const char* address) {
        const std::string route = ip_output(space_, {"route", "get", address});
        return route.find("dev lkwg") != std::string::npos   ? std::string("lkwg")
               : route.find("dev lkup") != std::string::npos ? std::string("lkup")
                                                             : route;
    };
    EXPECT_EQ(device_for("192.168.1.50"), "lkwg");
    EXPECT_EQ(device_for("fd00:1::50"), "lkwg");
    EXPECT_EQ(device_for("192.168.1.200"), "lkup");  // the LAN's /25 is more specific
    EXPECT_NE(ip_output(space_, {"-4", "route", "show", "dev", "lkup"}).find("192.168.1.0/24"), std::string::npos);
    EXPECT_NE(ip_output(space_, {"-6", "route", "show", "dev", "lkup"}).find("fd00:1::/64"), std::string::npos);

    // A second tunnel of the same prefix.
    ASSERT_TRUE(testing::run_ip({"-n", space_, "tuntap", "add", "dev", "lkwg2", "mode", "tun"}));
    ASSERT_TRUE(testing::run_ip({"-n", space_, "link", "set", "lkwg2", "up"}));
    std::uint32_t second = 0;
    {
        InNamespace inside(space_);
        second = ::if_nametoindex("lkwg2");
    }
    ASSERT_NE(second, 0u);
    TunnelConfig other = config;
    other.addresses = {"10.8.0.2/32"};
    other.peers[0].allowed_ips = {"192.168.1.0/24"};
    Status refused;
    {
        InNamespace inside(space_);
        refused = configure_network(second, other, {}, [](std::string_view) {});
    }
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "netsh interface ipv4 add route prefix=192.168.1.0/24 interface=" + std::to_string(second) +
                  " nexthop=0.0.0.0 metric=0 store=active: Another tunnel already routes "
                  "192.168.1.0/24.");
    EXPECT_EQ(device_for("192.168.1.50"), "lkwg");

    const auto our_rules = [this] {
        return ip_output(space_, {"-N", "-4", "rule", "show"}) + ip_output(space_, {"-N", "-6", "rule", "show"});
    };
    ASSERT_TRUE(testing::run_ip({"-n", space_, "link", "del", "lkwg2"}));
    ASSERT_TRUE(testing::run_ip({"-n", space_, "link", "del", "lkwg"}));
    EXPECT_NE(our_rules().find("proto 76"), std::string::npos) << our_rules();
    {
        InNamespace inside(space_);
        remove_stale_tunnel_rules();
    }
    EXPECT_EQ(our_rules().find("proto 76"), std::string::npos) << our_rules();
    EXPECT_EQ(device_for("192.168.1.50"), "lkup");
}

TEST_F(TunnelNetworkInNamespace, MtuBelow1280NotesThatIPv6IsOff) {
    TunnelConfig config;
    config.addresses = {"10.7.0.2/24", "fd00:7::2/64"};
    config.mtu = 1200;
    ASSERT_TRUE(configure(config, {}));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "note: netsh interface ipv6 set subinterface interface=" + std::to_string(index_) +
                           " mtu=1200 store=active: IPv6 needs an MTU of at least 1280, so Linux has turned IPv6 off "
                           "on lkwg (MTU 1200).");
    EXPECT_NE(ip_output(space_, {"link", "show", "dev", "lkwg"}).find(" mtu 1200 "), std::string::npos);
    EXPECT_EQ(ip_output(space_, {"-6", "address", "show", "dev", "lkwg"}).find("fd00:7::2"), std::string::npos);
}

TEST_F(TunnelNetworkInNamespace, RouteThatExistsEndsTheSetUp) {
    TunnelConfig config;
    config.addresses = {"10.7.0.2/24"};
    PeerConfig peer;
    peer.allowed_ips = {"10.20.0.0/16"};
    config.peers = {peer, peer};
    config.dns = {"192.0.2.53"};
    const Status result = configure(config, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "netsh interface ipv4 add route prefix=10.20.0.0/16 interface=" + std::to_string(index_) +
                  " nexthop=0.0.0.0 metric=0 store=active: RTNETLINK answers: File exists");
    EXPECT_TRUE(log_.empty());  // no DNS command after the fatal failure
}

TEST_F(TunnelNetworkInNamespace, AnUnknownFormIsRefusedByRunNetsh) {
    InNamespace inside(space_);
    const Status result = run_netsh({"interface", "ipv4", "delete", "route", "prefix=10.0.0.0/8"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "netsh interface ipv4 delete route prefix=10.0.0.0/8: The following command was not found: interface "
              "ipv4 delete route prefix=10.0.0.0/8.");
    const Status missing = run_netsh({"interface", "ipv4", "show", "interface", "interface=4000000"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "netsh interface ipv4 show interface interface=4000000: The interface 4000000 was not found.");
}

}  // namespace
}  // namespace lark
