#include "scan/ipv4.h"

#include <array>

#include "common/ip_address.h"

namespace lark {

std::optional<Ipv4> parse_ipv4(std::string_view text) {
    const std::optional<IpAddress> address = parse_ip_address(text);
    if (!address || address->is_ipv6()) return std::nullopt;
    return Ipv4{address->bytes[0]} << 24 | Ipv4{address->bytes[1]} << 16 | Ipv4{address->bytes[2]} << 8 |
           Ipv4{address->bytes[3]};
}

std::string ipv4_text(Ipv4 address) {
    const std::array<std::uint8_t, 4> bytes{
        static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    return ip_address_text(IpAddress::ipv4(bytes));
}

}  // namespace lark
