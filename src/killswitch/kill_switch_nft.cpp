#include "killswitch/kill_switch_nft.h"

#include <string>

namespace lark {
namespace {

bool outbound(FilterDirection direction) { return direction == FilterDirection::outbound_connect; }

const char* chain_of(FilterDirection direction) {
    return outbound(direction) ? kill_switch_outbound_chain : kill_switch_inbound_chain;
}

const char* family_match(IpFamily family) {
    return family == IpFamily::ipv4 ? "meta nfproto ipv4" : "meta nfproto ipv6";
}

std::string range_text(const AddressRange& range) {
    const unsigned width = range.address.is_ipv6() ? 128 : 32;
    std::string text = ip_address_text(range.address);
    if (range.prefix_length < width) text.append("/").append(std::to_string(range.prefix_length));
    return text;
}

// Outbound the remote side is the destination, inbound it is the source.
std::string condition_match(const FilterCondition& condition, IpFamily family, FilterDirection direction) {
    const bool out = outbound(direction);
    switch (condition.kind) {
        case ConditionKind::loopback: return out ? "meta oiftype loopback" : "meta iiftype loopback";
        case ConditionKind::tunnel_adapter:
            return std::string(out ? "meta oif " : "meta iif ").append(std::to_string(condition.adapter));
        case ConditionKind::remote_range:
            return std::string(family == IpFamily::ipv4 ? "ip " : "ip6 ") + (out ? "daddr " : "saddr ") +
                   range_text(condition.range);
        case ConditionKind::udp: return "meta l4proto udp";
        case ConditionKind::remote_port:
            return std::string(out ? "th dport " : "th sport ").append(std::to_string(condition.port));
        case ConditionKind::local_port:
            return std::string(out ? "th sport " : "th dport ").append(std::to_string(condition.port));
    }
    return {};
}

std::string rule_line(std::string_view table, FilterDirection direction, std::string_view body) {
    std::string line = "add rule inet ";
    line += table;
    line += ' ';
    line += chain_of(direction);
    line += ' ';
    line += body;
    line += '\n';
    return line;
}

}  // namespace

std::string kill_switch_table_commands(std::string_view table) {
    const std::string name(table);
    std::string commands =
        "add table inet " + name + " { comment \"" + kill_switch_display_name + "\"; flags owner; }\n";
    commands += "add chain inet " + name + " " + kill_switch_outbound_chain +
                " { type filter hook output priority filter; policy accept; }\n";
    commands += "add chain inet " + name + " " + kill_switch_inbound_chain +
                " { type filter hook input priority filter; policy accept; }\n";
    return commands;
}

std::string kill_switch_dns_commands(std::string_view table, std::span<const IpAddress> dns_servers) {
    if (dns_servers.empty()) return {};
    std::string commands;
    for (IpFamily family : {IpFamily::ipv4, IpFamily::ipv6}) {
        std::string allowed;
        for (const IpAddress& server : dns_servers) {
            if (server.family != family) continue;
            if (!allowed.empty()) allowed += ", ";
            allowed += ip_address_text(server);
        }
        std::string match =
            std::string(family_match(family)) + " meta oiftype != loopback meta l4proto { tcp, udp } th dport 53";
        if (!allowed.empty())
            match += std::string(family == IpFamily::ipv4 ? " ip" : " ip6") + " daddr != { " + allowed + " }";
        commands += rule_line(table, FilterDirection::outbound_connect, match + " drop");
    }
    return commands;
}

std::string nft_rule_match(const PermitRule& rule) {
    std::string match = family_match(rule.family);
    for (const FilterCondition& condition : rule.conditions)
        match.append(" ").append(condition_match(condition, rule.family, rule.direction));
    return match;
}

std::string kill_switch_rule_commands(std::string_view table, std::span<const PermitRule> permits,
                                      std::span<const BlockRule> blocks) {
    std::string commands;
    for (const PermitRule& rule : permits)
        commands += rule_line(table, rule.direction, nft_rule_match(rule) + " accept");
    // IPv6 neighbour discovery is what ARP is to IPv4, which an inet table never sees; the
    // connection filters this stands for never see either, so on-link IPv6 neighbours (such as
    // a server on the same link) stay reachable.
    for (FilterDirection direction : {FilterDirection::outbound_connect, FilterDirection::inbound_accept})
        commands += rule_line(table, direction,
                              "meta nfproto ipv6 icmpv6 type { nd-router-solicit, nd-router-advert, "
                              "nd-neighbor-solicit, nd-neighbor-advert, nd-redirect } accept");
    for (const BlockRule& block : blocks)
        commands += rule_line(table, block.direction, std::string(family_match(block.family)) + " drop");
    return commands;
}

}  // namespace lark
