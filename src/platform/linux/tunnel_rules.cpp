#include "platform/linux/tunnel_rules.h"

#include <net/if.h>

#include <optional>
#include <set>
#include <utility>

#include "common/child_process.h"
#include "common/json.h"
#include "platform/linux/ip_program.h"

namespace lark {
namespace {

constexpr std::uint32_t main_table = 254;
constexpr unsigned widest_prefix = 128;

std::string family_option(IpFamily family) { return family == IpFamily::ipv4 ? "-4" : "-6"; }

unsigned full_prefix_length(IpFamily family) { return family == IpFamily::ipv4 ? 32 : widest_prefix; }

std::optional<std::uint32_t> number_in(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint32_t>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long number = std::stoull(text);
    if (number > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

std::optional<std::string> run_ip(std::vector<std::string> arguments, std::string input = {}) {
    ChildProgram child = ip_program(std::move(arguments));
    child.input = std::move(input);
    auto outcome = run_child(child);
    if (!outcome || outcome->exit_code != 0) return std::nullopt;
    return std::move(outcome->output);
}

}  // namespace

std::uint32_t tunnel_route_table(std::uint32_t interface_index) {
    return tunnel_table_base + (interface_index & 0xFFFFFF);
}

std::uint32_t tunnel_rule_priority(unsigned prefix_length) {
    return tunnel_rule_priority_base + 2 * (widest_prefix - std::min(prefix_length, widest_prefix));
}

std::vector<std::vector<std::string>> tunnel_route_commands(IpFamily family, std::string_view prefix,
                                                            unsigned prefix_length, std::string_view interface_name,
                                                            std::uint32_t interface_index) {
    const std::string destination = std::string(prefix) + "/" + std::to_string(prefix_length);
    const std::string table = std::to_string(tunnel_route_table(interface_index));
    const std::string priority = std::to_string(tunnel_rule_priority(prefix_length));
    const std::string tunnel_priority = std::to_string(tunnel_rule_priority(prefix_length) + 1);
    const std::string protocol = std::to_string(tunnel_rule_protocol);
    // The tunnel's rule before the main rule: a rule cleanup running meanwhile in another runner
    // then never finds the main rule without its tunnel rule.
    return {{family_option(family), "route", "add", destination, "dev", std::string(interface_name), "table", table},
            {family_option(family), "rule", "add", "to", destination, "lookup", table, "priority", tunnel_priority,
             "protocol", protocol},
            {family_option(family), "rule", "add", "to", destination, "lookup", "main", "suppress_prefixlength",
             std::to_string(prefix_length), "priority", priority, "protocol", protocol}};
}

std::vector<TunnelRule> parse_tunnel_rules(std::string_view json, IpFamily family) {
    std::vector<TunnelRule> rules;
    const auto listing = parse_json_strict(json);
    if (!listing || !listing->is_array()) return rules;
    for (const Json& entry : *listing) {
        if (!entry.is_object()) continue;
        const auto protocol = entry.contains("protocol") ? number_in(entry["protocol"]) : std::nullopt;
        if (!protocol || *protocol != static_cast<std::uint32_t>(tunnel_rule_protocol)) continue;
        const auto priority = entry.contains("priority") ? number_in(entry["priority"]) : std::nullopt;
        const auto table = entry.contains("table") ? number_in(entry["table"]) : std::nullopt;
        if (!priority || !table) continue;
        // ip leaves out what is implied: "dstlen" for a host prefix (/32, /128), "dst" too for a
        // rule that applies to every destination.
        std::string destination = family == IpFamily::ipv4 ? "0.0.0.0" : "::";
        std::optional<std::uint32_t> length = 0;
        if (entry.contains("dst")) {
            if (!entry["dst"].is_string()) continue;
            destination = entry["dst"].get<std::string>();
            length = entry.contains("dstlen") ? number_in(entry["dstlen"]) : full_prefix_length(family);
        }
        if (!length || *length > full_prefix_length(family)) continue;
        rules.push_back(TunnelRule{family, *priority, std::move(destination), *length, *table});
    }
    return rules;
}

std::vector<TunnelRule> stale_tunnel_rules(const std::vector<TunnelRule>& rules,
                                           const std::function<bool(std::uint32_t)>& interface_exists) {
    std::vector<TunnelRule> stale;
    std::set<std::pair<std::string, unsigned>> still_routed;
    for (const TunnelRule& rule : rules) {
        if (rule.table == main_table) continue;
        const bool ours = rule.table >= tunnel_table_base && rule.table - tunnel_table_base <= 0xFFFFFF;
        if (ours && interface_exists(rule.table - tunnel_table_base))
            still_routed.emplace(rule.destination, rule.length);
        else stale.push_back(rule);
    }
    for (const TunnelRule& rule : rules)
        if (rule.table == main_table && !still_routed.contains({rule.destination, rule.length})) stale.push_back(rule);
    return stale;
}

std::vector<std::string> delete_rule_command(const TunnelRule& rule) {
    return {family_option(rule.family),
            "rule",
            "del",
            "to",
            rule.destination + "/" + std::to_string(rule.length),
            "priority",
            std::to_string(rule.priority),
            "table",
            std::to_string(rule.table),
            "protocol",
            std::to_string(tunnel_rule_protocol)};
}

void remove_stale_tunnel_rules() {
    for (IpFamily family : {IpFamily::ipv4, IpFamily::ipv6}) {
        const auto listing = run_ip({family_option(family), "-N", "-j", "rule", "show"});
        if (!listing) continue;
        const auto stale = stale_tunnel_rules(parse_tunnel_rules(*listing, family), [](std::uint32_t index) {
            char name[IF_NAMESIZE] = {};
            return ::if_indextoname(index, name) != nullptr;
        });
        // One `ip` for all of them (a full tunnel leaves some seventy): a batch of the commands
        // without their family option, which a batch line cannot take, every line tried even
        // when one fails.
        std::string deletions;
        for (const TunnelRule& rule : stale) {
            const std::vector<std::string> command = delete_rule_command(rule);
            for (std::size_t i = 1; i < command.size(); ++i)
                deletions += command[i] + (i + 1 < command.size() ? " " : "\n");
        }
        if (!deletions.empty()) (void)run_ip({family_option(family), "-force", "-batch", "-"}, std::move(deletions));
    }
}

}  // namespace lark
