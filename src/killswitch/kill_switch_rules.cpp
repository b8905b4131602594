#include "killswitch/kill_switch_rules.h"

#include <cstdio>

namespace lark {
namespace {

AddressRange range(std::string_view address, std::uint8_t prefix_length) {
    return AddressRange{parse_ip_address(address).value(), prefix_length};
}

const std::vector<AddressRange>& local_ranges(IpFamily family) {
    static const std::vector<AddressRange> ipv4 = {
        range("10.0.0.0", 8),     range("172.16.0.0", 12), range("192.168.0.0", 16),
        range("169.254.0.0", 16), range("224.0.0.0", 4),   range("255.255.255.255", 32),
    };
    static const std::vector<AddressRange> ipv6 = {range("fe80::", 10), range("fc00::", 7), range("ff00::", 8)};
    return family == IpFamily::ipv4 ? ipv4 : ipv6;
}

FilterCondition condition(ConditionKind kind) { return FilterCondition{kind, 0, {}, 0}; }

FilterCondition port_condition(ConditionKind kind, std::uint16_t port) { return FilterCondition{kind, 0, {}, port}; }

FilterCondition range_condition(const AddressRange& remote) {
    return FilterCondition{ConditionKind::remote_range, 0, remote, 0};
}

// DHCP: the server's port going out, the client's port coming in.
FilterCondition dhcp_port(IpFamily family, FilterDirection direction) {
    const bool outbound = direction == FilterDirection::outbound_connect;
    if (family == IpFamily::ipv4)
        return port_condition(outbound ? ConditionKind::remote_port : ConditionKind::local_port, outbound ? 67 : 68);
    return port_condition(outbound ? ConditionKind::remote_port : ConditionKind::local_port, outbound ? 547 : 546);
}

void add_rules(std::vector<PermitRule>& rules, IpFamily family, FilterDirection direction, std::uint64_t adapter,
               std::span<const ServerAddress> servers) {
    rules.push_back(PermitRule{family, direction, {condition(ConditionKind::loopback)}});
    rules.push_back(PermitRule{family, direction, {FilterCondition{ConditionKind::tunnel_adapter, adapter, {}, 0}}});
    for (const AddressRange& local : local_ranges(family))
        rules.push_back(PermitRule{family, direction, {range_condition(local)}});
    rules.push_back(PermitRule{family, direction, {condition(ConditionKind::udp), dhcp_port(family, direction)}});
    for (const ServerAddress& server : servers) {
        if (server.address.family != family) continue;
        const AddressRange exact{server.address, static_cast<std::uint8_t>(family == IpFamily::ipv4 ? 32 : 128)};
        rules.push_back(PermitRule{family,
                                   direction,
                                   {range_condition(exact), condition(ConditionKind::udp),
                                    port_condition(ConditionKind::remote_port, server.port)}});
    }
}

}  // namespace

std::vector<PermitRule> build_kill_switch_rules(std::uint64_t adapter, std::span<const ServerAddress> servers) {
    std::vector<PermitRule> rules;
    for (FilterDirection direction : {FilterDirection::outbound_connect, FilterDirection::inbound_accept})
        for (IpFamily family : {IpFamily::ipv4, IpFamily::ipv6}) add_rules(rules, family, direction, adapter, servers);
    return rules;
}

std::array<BlockRule, 4> kill_switch_blocks() {
    return {BlockRule{IpFamily::ipv4, FilterDirection::outbound_connect},
            BlockRule{IpFamily::ipv4, FilterDirection::inbound_accept},
            BlockRule{IpFamily::ipv6, FilterDirection::outbound_connect},
            BlockRule{IpFamily::ipv6, FilterDirection::inbound_accept}};
}

std::uint32_t ipv4_mask(std::uint8_t prefix_length) {
    if (prefix_length == 0) return 0;
    if (prefix_length >= 32) return 0xFFFFFFFFu;
    return ~((std::uint32_t{1} << (32 - prefix_length)) - 1);
}

SublayerKey kill_switch_sublayer_key(std::uint32_t process_id) {
    SublayerKey key;
    key.data1 = kill_switch_key_tag;
    key.data2 = 0x0000;
    key.data3 = 0x4000;
    key.data4 = {0x80,
                 0x00,
                 0x00,
                 0x00,
                 static_cast<std::uint8_t>(process_id >> 24),
                 static_cast<std::uint8_t>(process_id >> 16),
                 static_cast<std::uint8_t>(process_id >> 8),
                 static_cast<std::uint8_t>(process_id)};
    return key;
}

Status check_wfp_status(std::uint32_t status, std::string_view step) {
    if (status == 0) return {};
    char code[16];
    std::snprintf(code, sizeof code, "%#x", static_cast<unsigned>(status));
    return fail("Kill switch: " + std::string(step) + " failed (Windows error " + code + ").");
}

}  // namespace lark
