#include "vpnengine/ip_prefix.h"

namespace lark {

std::optional<IpPrefix> parse_address_prefix(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto address = parse_ip_address(text.substr(0, slash));
    if (!address) return std::nullopt;
    const std::uint8_t width = address->is_ipv6() ? 128 : 32;
    if (slash == std::string_view::npos) return IpPrefix{*address, width};
    const auto length = parse_prefix_length(text.substr(slash + 1));
    if (!length || *length > width) return std::nullopt;
    return IpPrefix{*address, *length};
}

bool prefix_contains(const IpPrefix& prefix, const IpAddress& address) {
    if (prefix.family() != address.family) return false;
    const std::size_t whole_bytes = prefix.length / 8;
    for (std::size_t i = 0; i < whole_bytes; ++i)
        if (prefix.address.bytes[i] != address.bytes[i]) return false;
    const unsigned rest = prefix.length % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (prefix.address.bytes[whole_bytes] & mask) == (address.bytes[whole_bytes] & mask);
}

}  // namespace lark
