#include "vpnengine/tunnel_network.h"

#include <array>
#include <thread>

#include "common/utf8.h"
#include "platform/linux/netsh_forms.h"

namespace lark {
namespace {

constexpr int adapter_wait_rounds = 20;
constexpr std::chrono::milliseconds adapter_wait_pause{500};

const char* family_word(IpFamily family) { return family == IpFamily::ipv4 ? "ipv4" : "ipv6"; }

std::string prefix_text(const IpAddress& address, unsigned length) {
    return ip_address_text(address) + "/" + std::to_string(length);
}

unsigned width_of(IpFamily family) { return family == IpFamily::ipv4 ? 32 : 128; }

bool bit_is_set(const IpAddress& address, unsigned bit_from_top) {
    return (address.bytes[bit_from_top / 8] >> (7 - bit_from_top % 8)) & 1;
}

void set_bit(IpAddress& address, unsigned bit_from_top) {
    address.bytes[bit_from_top / 8] =
        static_cast<std::uint8_t>(address.bytes[bit_from_top / 8] | (0x80 >> (bit_from_top % 8)));
}

IpAddress without_host_bits(IpAddress address, unsigned length) {
    for (unsigned bit = length; bit < width_of(address.family); ++bit)
        address.bytes[bit / 8] = static_cast<std::uint8_t>(address.bytes[bit / 8] & ~(0x80 >> (bit % 8)));
    return address;
}

// The prefixes of lengths n+1 .. w that together cover the prefix except the server address:
// at each length the half that does not hold it. The walk starts from the prefix's address with
// its host bits cleared, so a prefix written with host bits still yields the true siblings.
std::vector<IpPrefix> siblings_around(const IpPrefix& prefix, const IpAddress& server) {
    const unsigned width = width_of(prefix.family());
    IpAddress current = without_host_bits(prefix.address, prefix.length);
    std::vector<IpPrefix> siblings;
    for (unsigned position = prefix.length; position < width; ++position) {
        const auto length = static_cast<std::uint8_t>(position + 1);
        if (bit_is_set(server, position)) {
            siblings.push_back(IpPrefix{current, length});
            set_bit(current, position);
        } else {
            IpAddress other = current;
            set_bit(other, position);
            siblings.push_back(IpPrefix{other, length});
        }
    }
    return siblings;
}

std::vector<IpPrefix> halves(IpFamily family) {
    IpAddress low;
    low.family = family;
    IpAddress high = low;
    high.bytes[0] = 0x80;
    return {IpPrefix{low, 1}, IpPrefix{high, 1}};
}

std::string interface_value(std::string_view key, std::uint32_t index) {
    return std::string(key) + "=" + std::to_string(index);
}

// First of the network set-up: whether the system lists the adapter yet, by IPv4 and else by IPv6.
Status wait_for_adapter(const NetshRunner& netsh, const Pause& pause, std::uint32_t index) {
    for (int round = 0; round < adapter_wait_rounds; ++round) {
        for (IpFamily family : {IpFamily::ipv4, IpFamily::ipv6})
            if (netsh({"interface", family_word(family), "show", "interface", interface_value("interface", index)}))
                return {};
        pause(adapter_wait_pause);
    }
    return fail("Windows did not show the new adapter in time.");
}

Status set_addresses(const NetshRunner& netsh, std::uint32_t index, const TunnelConfig& config) {
    bool first_ipv4 = true;
    for (const std::string& text : config.addresses) {
        const auto prefix = parse_address_prefix(text);
        if (!prefix) return fail("Bad address in the tunnel file.");
        const std::string address = ip_address_text(prefix->address);
        if (prefix->family() == IpFamily::ipv4) {
            const std::string mask = "mask=" + ipv4_mask_text(prefix->length);
            if (first_ipv4)
                LARK_CHECK(netsh({"interface", "ipv4", "set", "address", interface_value("name", index),
                                  "source=static", "address=" + address, mask, "store=active"}));
            else
                LARK_CHECK(netsh({"interface", "ipv4", "add", "address", interface_value("name", index),
                                  "address=" + address, mask, "store=active"}));
            first_ipv4 = false;
        } else {
            LARK_CHECK(netsh({"interface", "ipv6", "add", "address", interface_value("interface", index),
                              "address=" + prefix_text(prefix->address, prefix->length), "store=active"}));
        }
    }
    return {};
}

void set_mtu_and_metric(const NetshRunner& netsh, std::uint32_t index, const TunnelConfig& config,
                        const LogSink& log_line) {
    const unsigned mtu = config.mtu.value_or(default_tunnel_mtu);
    for (IpFamily family : {IpFamily::ipv4, IpFamily::ipv6}) {
        if (auto set = netsh({"interface", family_word(family), "set", "subinterface",
                              interface_value("interface", index), "mtu=" + std::to_string(mtu), "store=active"});
            !set)
            log_line("note: " + set.error().text());
        (void)netsh(
            {"interface", family_word(family), "set", "interface", interface_value("interface", index), "metric=1"});
    }
}

Status add_routes(const NetshRunner& netsh, std::uint32_t index, const TunnelConfig& config,
                  const std::vector<IpAddress>& servers) {
    for (const PeerConfig& peer : config.peers) {
        for (const std::string& text : peer.allowed_ips) {
            const auto allowed = parse_address_prefix(text);
            if (!allowed) return fail("Bad allowed address in the tunnel file.");
            const IpFamily family = allowed->family();
            for (const IpPrefix& route : route_prefixes(*allowed, servers))
                LARK_CHECK(
                    netsh({"interface", family_word(family), "add", "route",
                           "prefix=" + prefix_text(route.address, route.length), interface_value("interface", index),
                           family == IpFamily::ipv4 ? "nexthop=0.0.0.0" : "nexthop=::", "metric=0", "store=active"}));
        }
    }
    return {};
}

void set_dns_servers(const NetshRunner& netsh, std::uint32_t index, const TunnelConfig& config,
                     const LogSink& log_line) {
    std::array<bool, 2> family_seen{};
    for (const std::string& text : config.dns) {
        const auto server = parse_ip_address(text);
        if (!server) continue;  // a DNS name
        bool& seen = family_seen[server->is_ipv6() ? 1 : 0];
        const char* family = family_word(server->family);
        const std::string address = "address=" + ip_address_text(*server);
        const Status set = seen ? netsh({"interface", family, "add", "dnsservers", interface_value("name", index),
                                         address, "validate=no"})
                                : netsh({"interface", family, "set", "dnsservers", interface_value("name", index),
                                         "source=static", address, "validate=no"});
        seen = true;
        if (!set) log_line("note: " + set.error().text());
    }
}

}  // namespace

std::string ipv4_mask_text(std::uint8_t prefix_length) {
    IpAddress mask;
    for (unsigned bit = 0; bit < prefix_length && bit < 32; ++bit) set_bit(mask, bit);
    return ip_address_text(mask);
}

std::vector<IpPrefix> route_prefixes(const IpPrefix& allowed, const std::vector<IpAddress>& servers) {
    if (allowed.length < width_of(allowed.family()))
        for (const IpAddress& server : servers)
            if (prefix_contains(allowed, server)) return siblings_around(allowed, server);
    if (allowed.length == 0) return halves(allowed.family());
    return {allowed};
}

Status configure_network_through(const NetshRunner& netsh, const Pause& pause, std::uint32_t interface_index,
                                 const TunnelConfig& config, const std::vector<IpAddress>& servers,
                                 const LogSink& log_line) {
    LARK_CHECK(wait_for_adapter(netsh, pause, interface_index));
    LARK_CHECK(set_addresses(netsh, interface_index, config));
    set_mtu_and_metric(netsh, interface_index, config, log_line);
    LARK_CHECK(add_routes(netsh, interface_index, config, servers));
    set_dns_servers(netsh, interface_index, config, log_line);
    return {};
}

Status configure_network(std::uint32_t interface_index, const TunnelConfig& config,
                         const std::vector<IpAddress>& servers, const LogSink& log_line) {
    return configure_network_through(
        run_netsh, [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }, interface_index, config,
        servers, log_line);
}

Status judge_netsh_answer(const std::vector<std::string>& arguments, int exit_code, std::string_view output) {
    if (exit_code == 0 && output.find("is not a valid argument") == std::string_view::npos &&
        output.find("The following command was not found") == std::string_view::npos)
        return {};
    std::string joined;
    for (const std::string& argument : arguments) {
        if (!joined.empty()) joined += ' ';
        joined += argument;
    }
    return fail("netsh " + joined + ": " + std::string(trim_white_space(utf8_lossy(output))));
}

Status run_netsh(const std::vector<std::string>& arguments) {
    LARK_TRY(const NetshAnswer answer, run_netsh_form(arguments));
    return judge_netsh_answer(arguments, answer.exit_code, answer.output);
}

}  // namespace lark
