#include <gtest/gtest.h>

#include <vector>

#include "killswitch/kill_switch_rules.h"

namespace lark {
namespace {

IpAddress address(std::string_view text) { return parse_ip_address(text).value(); }

std::vector<ServerAddress> two_servers() {
    return {ServerAddress{address("203.0.113.5"), 51820}, ServerAddress{address("2001:db8::5"), 51821}};
}

std::size_t count(const std::vector<PermitRule>& rules, IpFamily family, FilterDirection direction) {
    std::size_t n = 0;
    for (const PermitRule& rule : rules) n += rule.family == family && rule.direction == direction;
    return n;
}

TEST(KillSwitchRules, TwoServersGiveThirtyFourPermitsAndFourBlocks) {
    const auto servers = two_servers();
    const auto rules = build_kill_switch_rules(0x1234, servers);
    EXPECT_EQ(rules.size(), 34u);
    for (FilterDirection direction : {FilterDirection::outbound_connect, FilterDirection::inbound_accept}) {
        EXPECT_EQ(count(rules, IpFamily::ipv4, direction), 10u);
        EXPECT_EQ(count(rules, IpFamily::ipv6, direction), 7u);
    }
    EXPECT_EQ(kill_switch_blocks().size(), 4u);
}

TEST(KillSwitchRules, OrderAndConditionsOfOneDirection) {
    const auto servers = two_servers();
    const auto rules = build_kill_switch_rules(0xABCDEF, servers);
    const auto range = [](std::string_view text, std::uint8_t length) {
        return FilterCondition{ConditionKind::remote_range, 0, AddressRange{address(text), length}, 0};
    };
    const FilterCondition udp{ConditionKind::udp, 0, {}, 0};
    const FilterCondition loopback{ConditionKind::loopback, 0, {}, 0};
    const FilterCondition tunnel{ConditionKind::tunnel_adapter, 0xABCDEF, {}, 0};
    const auto remote_port = [](std::uint16_t port) {
        return FilterCondition{ConditionKind::remote_port, 0, {}, port};
    };
    const std::vector<std::vector<FilterCondition>> outbound_ipv4 = {
        {loopback},
        {tunnel},
        {range("10.0.0.0", 8)},
        {range("172.16.0.0", 12)},
        {range("192.168.0.0", 16)},
        {range("169.254.0.0", 16)},
        {range("224.0.0.0", 4)},
        {range("255.255.255.255", 32)},
        {udp, remote_port(67)},
        {range("203.0.113.5", 32), udp, remote_port(51820)},
    };
    const std::vector<std::vector<FilterCondition>> outbound_ipv6 = {
        {loopback},
        {tunnel},
        {range("fe80::", 10)},
        {range("fc00::", 7)},
        {range("ff00::", 8)},
        {udp, remote_port(547)},
        {range("2001:db8::5", 128), udp, remote_port(51821)},
    };
    std::size_t at = 0;
    // The next rules are the family's outbound ones, with these conditions in this order.
    const auto expect_outbound = [&](IpFamily family, const std::vector<std::vector<FilterCondition>>& expected) {
        for (const auto& conditions : expected) {
            EXPECT_EQ(rules[at].family, family);
            EXPECT_EQ(rules[at].direction, FilterDirection::outbound_connect);
            EXPECT_EQ(rules[at].conditions, conditions) << at;
            ++at;
        }
    };
    expect_outbound(IpFamily::ipv4, outbound_ipv4);
    expect_outbound(IpFamily::ipv6, outbound_ipv6);
    // Inbound: the same list, with DHCP on the client's local port.
    EXPECT_EQ(rules[at].direction, FilterDirection::inbound_accept);
    EXPECT_EQ(rules[at + 8].conditions,
              (std::vector<FilterCondition>{udp, FilterCondition{ConditionKind::local_port, 0, {}, 68}}));
    EXPECT_EQ(rules[at + 10 + 5].conditions,
              (std::vector<FilterCondition>{udp, FilterCondition{ConditionKind::local_port, 0, {}, 546}}));
    EXPECT_EQ(rules[at + 9].conditions, outbound_ipv4[9]);
    EXPECT_EQ(rules.back().conditions, outbound_ipv6[6]);
}

TEST(KillSwitchRules, WithoutServersNoServerRules) {
    const auto rules = build_kill_switch_rules(1, {});
    EXPECT_EQ(rules.size(), 2u * (9 + 6));
    for (const PermitRule& rule : rules) EXPECT_LE(rule.conditions.size(), 2u);
}

TEST(KillSwitchRules, ServersGoToTheirFamilysPassInListOrder) {
    const std::vector<ServerAddress> servers = {
        {address("2001:db8::9"), 1}, {address("198.51.100.1"), 2}, {address("198.51.100.2"), 3}};
    const auto rules = build_kill_switch_rules(1, servers);
    EXPECT_EQ(rules[9].conditions[0].range.address, address("198.51.100.1"));
    EXPECT_EQ(rules[10].conditions[0].range.address, address("198.51.100.2"));
    EXPECT_EQ(rules[10].conditions[2].port, 3);
    EXPECT_EQ(rules[11 + 6].conditions[0].range.address, address("2001:db8::9"));
}

TEST(KillSwitchRules, BlocksInTheirOrder) {
    const auto blocks = kill_switch_blocks();
    EXPECT_EQ(blocks[0].family, IpFamily::ipv4);
    EXPECT_EQ(blocks[0].direction, FilterDirection::outbound_connect);
    EXPECT_EQ(blocks[1].family, IpFamily::ipv4);
    EXPECT_EQ(blocks[1].direction, FilterDirection::inbound_accept);
    EXPECT_EQ(blocks[2].family, IpFamily::ipv6);
    EXPECT_EQ(blocks[2].direction, FilterDirection::outbound_connect);
    EXPECT_EQ(blocks[3].family, IpFamily::ipv6);
    EXPECT_EQ(blocks[3].direction, FilterDirection::inbound_accept);
}

TEST(KillSwitchRules, MasksAndKeysAndErrorTexts) {
    EXPECT_EQ(ipv4_mask(24), 0xFFFFFF00u);
    EXPECT_EQ(ipv4_mask(0), 0u);
    EXPECT_EQ(ipv4_mask(32), 0xFFFFFFFFu);
    EXPECT_EQ(ipv4_mask(12), 0xFFF00000u);

    const SublayerKey key = kill_switch_sublayer_key(0x01020304);
    EXPECT_EQ(key.data1, kill_switch_key_tag);
    EXPECT_EQ(key.data2, 0x0000);
    EXPECT_EQ(key.data3, 0x4000);
    EXPECT_EQ(key.data4, (std::array<std::uint8_t, 8>{0x80, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_NE(kill_switch_sublayer_key(100), kill_switch_sublayer_key(101));

    EXPECT_TRUE(check_wfp_status(0, "adding a filter"));
    EXPECT_EQ(check_wfp_status(0x80320009, "adding a filter").error(),
              "Kill switch: adding a filter failed (Windows error 0x80320009).");
    EXPECT_EQ(check_wfp_status(5, "opening the filter engine").error(),
              "Kill switch: opening the filter engine failed (Windows error 0x5).");
}

}  // namespace
}  // namespace lark
