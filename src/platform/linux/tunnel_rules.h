#pragma once
// Tunnel routes that win as they do on Windows, through policy routing. Each tunnel's routes go
// into a routing table of its own; for each route prefix P/n two rules are added, ordered so
// that longer prefixes are decided first:
//   to P/n lookup main suppress_prefixlength n   (a route of main more specific than P/n wins)
//   to P/n lookup <the tunnel's table>           (otherwise the tunnel's route wins)
// So the tunnel beats a route of equal prefix (the connected LAN, an on-link IPv6 /64, a second
// default route) without that route being touched, and a more specific route still wins, as on
// Windows where the longest prefix decides first and the tunnel's metric 0 breaks ties. Only the
// route table would not do it: Linux picks one table per rule, not the longest prefix over all.
//
// The rules carry a protocol number of their own, so rules left by a runner that was killed are
// found and removed (a table rule whose interface is gone, then a main rule that no table rule
// of the same prefix needs any more).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ip_address.h"

namespace lark {

inline constexpr std::uint32_t tunnel_table_base = 0x4C4B0000;
inline constexpr int tunnel_rule_protocol = 76;
inline constexpr std::uint32_t tunnel_rule_priority_base = 5000;

// The routing table of the tunnel whose adapter has this interface index.
std::uint32_t tunnel_route_table(std::uint32_t interface_index);

// The rule priority of the main-table rule of a prefix of that length (the tunnel's rule has the
// next one); longer prefixes come first.
std::uint32_t tunnel_rule_priority(unsigned prefix_length);

// One of our rules as `ip -N -j rule show` lists it.
struct TunnelRule {
    IpFamily family = IpFamily::ipv4;
    std::uint32_t priority = 0;
    std::string destination;  // the network address as ip writes it
    unsigned length = 0;
    std::uint32_t table = 0;  // 254 is main
    friend bool operator==(const TunnelRule&, const TunnelRule&) = default;
};

// `ip` arguments, in order: the route in the tunnel's table, the tunnel's rule, the main rule.
std::vector<std::vector<std::string>> tunnel_route_commands(IpFamily family, std::string_view prefix,
                                                            unsigned prefix_length, std::string_view interface_name,
                                                            std::uint32_t interface_index);

// The rules of ours in the JSON of `ip -N -j rule show` (others are skipped).
std::vector<TunnelRule> parse_tunnel_rules(std::string_view json, IpFamily family);

// The rules to remove: tunnel rules whose interface is gone, then main rules that no remaining
// tunnel rule of the same prefix needs.
std::vector<TunnelRule> stale_tunnel_rules(const std::vector<TunnelRule>& rules,
                                           const std::function<bool(std::uint32_t)>& interface_exists);

// The `ip` arguments that delete the rule.
std::vector<std::string> delete_rule_command(const TunnelRule& rule);

// Lists our rules in the calling thread's network namespace and removes the stale ones; every
// failure is ignored (a later start tries again).
void remove_stale_tunnel_rules();

}  // namespace lark
