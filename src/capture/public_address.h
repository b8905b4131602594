#pragma once
// Address texts as the look-ups accept them, and which addresses are public.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace lark {

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;
using IpAddress = std::variant<Ipv4Bytes, Ipv6Bytes>;

// The whole text as one IPv4 address in dotted-decimal form or one IPv6 address in its standard
// text form ("::" and a trailing dotted IPv4 part allowed); no blanks, brackets, zone, port or
// prefix length.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// False for private, loopback, link-local, multicast, unspecified and broadcast addresses.
bool is_public_address(const IpAddress& address);

}  // namespace lark
