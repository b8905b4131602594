#pragma once
// The kill switch as data: what it permits, in the order it is installed, and the four blocks
// that follow. Within the kill switch's group a matching permit (weight 8) wins over the block
// (weight 0) of its layer, so everything that matches no permit is refused.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ip_address.h"
#include "common/result.h"

namespace lark {

inline constexpr char kill_switch_display_name[] = "Larkspan kill switch";
inline constexpr std::uint16_t kill_switch_sublayer_weight = 0xFFFF;
inline constexpr std::uint8_t kill_switch_permit_weight = 8;
inline constexpr std::uint8_t kill_switch_block_weight = 0;

enum class FilterDirection { outbound_connect, inbound_accept };

enum class ConditionKind {
    loopback,        // the connection is on the loopback interface
    tunnel_adapter,  // the local interface is the tunnel's adapter
    remote_range,    // the remote address lies in `range`
    udp,             // the protocol is UDP (17)
    remote_port,     // the remote port is `port`
    local_port,      // the local port is `port`
};

// An address range with its host bits cleared.
struct AddressRange {
    IpAddress address;
    std::uint8_t prefix_length = 0;
    friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

struct FilterCondition {
    ConditionKind kind = ConditionKind::loopback;
    std::uint64_t adapter = 0;  // tunnel_adapter
    AddressRange range;         // remote_range
    std::uint16_t port = 0;     // remote_port, local_port
    friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

struct PermitRule {
    IpFamily family = IpFamily::ipv4;
    FilterDirection direction = FilterDirection::outbound_connect;
    std::vector<FilterCondition> conditions;
};

struct BlockRule {
    IpFamily family = IpFamily::ipv4;
    FilterDirection direction = FilterDirection::outbound_connect;
};

// A tunnel server: its address and UDP port.
struct ServerAddress {
    IpAddress address;
    std::uint16_t port = 0;
};

// The permit rules in installation order: outbound, then inbound; within each IPv4, then IPv6:
// loopback, the tunnel adapter, the local ranges, DHCP, then each server of that family.
std::vector<PermitRule> build_kill_switch_rules(std::uint64_t adapter, std::span<const ServerAddress> servers);

// IPv4 outbound, IPv4 inbound, IPv6 outbound, IPv6 inbound.
std::array<BlockRule, 4> kill_switch_blocks();

// The IPv4 mask of a prefix length as a 32-bit number (24 gives 0xFFFFFF00).
std::uint32_t ipv4_mask(std::uint8_t prefix_length);

// The key of the kill switch's filter group: a fixed tag of this program and the runner's process
// id, so two runners at once never share a group.
struct SublayerKey {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    friend bool operator==(const SublayerKey&, const SublayerKey&) = default;
};

inline constexpr std::uint32_t kill_switch_key_tag = 0x4C4B5357;  // "LKSW"

SublayerKey kill_switch_sublayer_key(std::uint32_t process_id);

// Success for status 0, else "Kill switch: {step} failed (Windows error 0x{status})."
Status check_wfp_status(std::uint32_t status, std::string_view step);

}  // namespace lark
