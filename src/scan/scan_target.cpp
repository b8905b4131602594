#include "scan/scan_target.h"

#include <algorithm>

#include "common/ip_address.h"

namespace lark {
namespace {

constexpr const char* no_network_text =
    "Could not tell which network this computer is on. Check that you are connected.";
constexpr const char* not_private_text =
    "Scanning works only on a private home or office network. This computer is not on one.";
constexpr const char* single_address_text =
    "The connected network adapter has a single-address network (typical of a VPN or tunnel), so there is "
    "nothing to scan. Disconnect the VPN, or connect to your home or office network.";
constexpr const char* bad_range_text = "That is not a valid address range.";
constexpr const char* range_too_wide_text = "Use a range of /24 or smaller (at most 256 addresses).";
constexpr const char* bad_address_text = "That is not a valid address.";
constexpr const char* other_network_text = "You can only scan the network this computer is on.";
constexpr const char* edge_address_text =
    "That address is the network's first or last address, not a device. Pick a device address.";

bool is_private(Ipv4 address) {
    const unsigned first = address >> 24;
    const unsigned second = (address >> 16) & 0xFF;
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

Ipv4 host_mask(int prefix) { return prefix >= 32 ? 0u : (0xFFFFFFFFu >> prefix); }

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<Ipv4> build_scan_hosts(Ipv4 start, Ipv4 end, const std::vector<Ipv4>& excluded) {
    std::vector<Ipv4> hosts;
    for (std::uint64_t address = start; address <= end; ++address)
        if (std::ranges::find(excluded, static_cast<Ipv4>(address)) == excluded.end())
            hosts.push_back(static_cast<Ipv4>(address));
    return hosts;
}

Result<ScanPlan> plan_scan(const std::optional<std::string>& local_address, std::optional<int> adapter_prefix,
                           std::string_view target) {
    if (!local_address) return fail(no_network_text);
    const auto own = parse_ipv4(*local_address);
    if (!own || !is_private(*own)) return fail(not_private_text);

    int prefix = adapter_prefix.value_or(24);
    if (prefix > 30) return fail(single_address_text);
    prefix = std::max(prefix, 24);
    const Ipv4 network = *own & ~host_mask(prefix);
    const Ipv4 broadcast = *own | host_mask(prefix);
    std::vector<Ipv4> excluded{network, broadcast};

    Ipv4 start = 0;
    Ipv4 end = 0;
    target = trim(target);
    if (target.empty()) {
        start = network + 1;
        end = broadcast - 1;
    } else if (const auto slash = target.find('/'); slash != std::string_view::npos) {
        const auto base = parse_ipv4(trim(target.substr(0, slash)));
        const auto length = parse_prefix_length(trim(target.substr(slash + 1)));
        if (!base || !length) return fail(bad_range_text);
        if (*length < 24 || *length > 32) return fail(range_too_wide_text);
        start = *base & ~host_mask(*length);
        end = *base | host_mask(*length);
        if (*length <= 30) {
            excluded.push_back(start);
            excluded.push_back(end);
        }
    } else {
        const auto address = parse_ipv4(target);
        if (!address) return fail(bad_address_text);
        start = end = *address;
    }
    if (start < network || end > broadcast) return fail(other_network_text);
    ScanPlan plan{network, prefix, build_scan_hosts(start, end, excluded)};
    if (plan.hosts.empty()) return fail(edge_address_text);
    return plan;
}

}  // namespace lark
