#include "killswitch/kill_switch_nft.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "killswitch/kill_switch.h"

namespace lark {
namespace {

IpAddress address(std::string_view text) { return parse_ip_address(text).value(); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(KillSwitchNft, TableIsOwnedAndCarriesTheDisplayName) {
    EXPECT_EQ(kill_switch_table_commands("t1"),
              "add table inet t1 { comment \"Larkspan kill switch\"; flags owner; }\n"
              "add chain inet t1 outbound_connect { type filter hook output priority filter; policy accept; }\n"
              "add chain inet t1 inbound_accept { type filter hook input priority filter; policy accept; }\n");
}

TEST(KillSwitchNft, DnsGoesOnlyToTheTunnelsServers) {
    EXPECT_EQ(kill_switch_dns_commands("t1", {}), "");
    const std::vector<IpAddress> servers = {address("10.0.0.53"), address("10.0.0.54")};
    const std::string out = "add rule inet t1 outbound_connect ";
    const std::string dns = " meta oiftype != loopback meta l4proto { tcp, udp } th dport 53";
    // A family without servers of the tunnel gets no name service at all.
    EXPECT_EQ(lines_of(kill_switch_dns_commands("t1", servers)),
              (std::vector<std::string>{out + "meta nfproto ipv4" + dns + " ip daddr != { 10.0.0.53, 10.0.0.54 } drop",
                                        out + "meta nfproto ipv6" + dns + " drop"}));
    const std::vector<IpAddress> six = {address("fd00::53")};
    EXPECT_EQ(lines_of(kill_switch_dns_commands("t1", six))[1],
              out + "meta nfproto ipv6" + dns + " ip6 daddr != { fd00::53 } drop");
}

TEST(KillSwitchNft, TheExampleGivesThirtyFourPermitsThenTheFourDrops) {
    const std::vector<ServerAddress> servers = {{address("203.0.113.5"), 51820}, {address("2001:db8::5"), 51821}};
    const auto permits = build_kill_switch_rules(7, servers);
    const auto blocks = kill_switch_blocks();
    const auto lines = lines_of(kill_switch_rule_commands("t1", permits, blocks));
    ASSERT_EQ(lines.size(), 34u + 2u + 4u);
    const std::string out = "add rule inet t1 outbound_connect ";
    const std::string in = "add rule inet t1 inbound_accept ";
    const std::vector<std::string> outbound_ipv4 = {
        out + "meta nfproto ipv4 meta oiftype loopback accept",
        out + "meta nfproto ipv4 meta oif 7 accept",
        out + "meta nfproto ipv4 ip daddr 10.0.0.0/8 accept",
        out + "meta nfproto ipv4 ip daddr 172.16.0.0/12 accept",
        out + "meta nfproto ipv4 ip daddr 192.168.0.0/16 accept",
        out + "meta nfproto ipv4 ip daddr 169.254.0.0/16 accept",
        out + "meta nfproto ipv4 ip daddr 224.0.0.0/4 accept",
        out + "meta nfproto ipv4 ip daddr 255.255.255.255 accept",
        out + "meta nfproto ipv4 meta l4proto udp th dport 67 accept",
        out + "meta nfproto ipv4 ip daddr 203.0.113.5 meta l4proto udp th dport 51820 accept",
    };
    for (std::size_t i = 0; i < outbound_ipv4.size(); ++i) EXPECT_EQ(lines[i], outbound_ipv4[i]);
    const std::vector<std::string> outbound_ipv6 = {
        out + "meta nfproto ipv6 meta oiftype loopback accept",
        out + "meta nfproto ipv6 meta oif 7 accept",
        out + "meta nfproto ipv6 ip6 daddr fe80::/10 accept",
        out + "meta nfproto ipv6 ip6 daddr fc00::/7 accept",
        out + "meta nfproto ipv6 ip6 daddr ff00::/8 accept",
        out + "meta nfproto ipv6 meta l4proto udp th dport 547 accept",
        out + "meta nfproto ipv6 ip6 daddr 2001:db8::5 meta l4proto udp th dport 51821 accept",
    };
    for (std::size_t i = 0; i < outbound_ipv6.size(); ++i) EXPECT_EQ(lines[10 + i], outbound_ipv6[i]);
    EXPECT_EQ(lines[17], in + "meta nfproto ipv4 meta iiftype loopback accept");
    EXPECT_EQ(lines[18], in + "meta nfproto ipv4 meta iif 7 accept");
    EXPECT_EQ(lines[19], in + "meta nfproto ipv4 ip saddr 10.0.0.0/8 accept");
    EXPECT_EQ(lines[25], in + "meta nfproto ipv4 meta l4proto udp th dport 68 accept");
    EXPECT_EQ(lines[26], in + "meta nfproto ipv4 ip saddr 203.0.113.5 meta l4proto udp th sport 51820 accept");
    EXPECT_EQ(lines[32], in + "meta nfproto ipv6 meta l4proto udp th dport 546 accept");
    EXPECT_EQ(lines[33], in + "meta nfproto ipv6 ip6 saddr 2001:db8::5 meta l4proto udp th sport 51821 accept");
    EXPECT_EQ(lines[34], out +
                             "meta nfproto ipv6 icmpv6 type { nd-router-solicit, nd-router-advert, "
                             "nd-neighbor-solicit, nd-neighbor-advert, nd-redirect } accept");
    EXPECT_EQ(lines[35], in + "meta nfproto ipv6 icmpv6 type { nd-router-solicit, nd-router-advert, "
                              "nd-neighbor-solicit, nd-neighbor-advert, nd-redirect } accept");
    EXPECT_EQ(lines[36], out + "meta nfproto ipv4 drop");
    EXPECT_EQ(lines[37], in + "meta nfproto ipv4 drop");
    EXPECT_EQ(lines[38], out + "meta nfproto ipv6 drop");
    EXPECT_EQ(lines[39], in + "meta nfproto ipv6 drop");
}

TEST(KillSwitchNft, NoServersNoServerRules) {
    const auto permits = build_kill_switch_rules(7, {});
    const auto lines = lines_of(kill_switch_rule_commands("t1", permits, kill_switch_blocks()));
    EXPECT_EQ(lines.size(), 30u + 2u + 4u);
    for (const std::string& line : lines) EXPECT_EQ(line.find(" sport 5"), std::string::npos);
}

TEST(KillSwitchNft, TableNameFollowsTheGroupKeyOfTheProcess) {
    EXPECT_EQ(kill_switch_table_name(1234), "larkspan_kill_switch_4c4b5357_0000_4000_8000_0000000004d2");
    EXPECT_EQ(kill_switch_table_name(0xFFFFFFFF), "larkspan_kill_switch_4c4b5357_0000_4000_8000_0000ffffffff");
    EXPECT_NE(kill_switch_table_name(1234), kill_switch_table_name(1235));
}

}  // namespace
}  // namespace lark
