#pragma once
// The kill switch's rule list written as nftables commands for one inet table: the outbound
// chain on the output hook and the inbound chain on the input hook, each accepting what a permit
// rule matches and then dropping each family.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "killswitch/kill_switch_rules.h"

namespace lark {

inline constexpr char kill_switch_outbound_chain[] = "outbound_connect";
inline constexpr char kill_switch_inbound_chain[] = "inbound_accept";

// The table, owned by the session that creates it, with its two chains (policy accept, so an
// empty table blocks nothing).
std::string kill_switch_table_commands(std::string_view table);

// One "add rule" line per permit rule in order, the neighbour-discovery permits, then the four
// drops in the order of kill_switch_blocks.
std::string kill_switch_rule_commands(std::string_view table, std::span<const PermitRule> permits,
                                      std::span<const BlockRule> blocks);

// While a tunnel has DNS servers, name queries (TCP and UDP port 53) to any other server are
// dropped, before any permit: the LAN's resolver is a local range, but a query to it would leave
// outside the tunnel. Queries over loopback (to a local stub) stay allowed. No servers: nothing.
std::string kill_switch_dns_commands(std::string_view table, std::span<const IpAddress> dns_servers);

// The matching part of one permit rule, such as "meta nfproto ipv4 ip daddr 10.0.0.0/8".
std::string nft_rule_match(const PermitRule& rule);

}  // namespace lark
