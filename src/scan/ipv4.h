#pragma once
// IPv4 addresses as numbers, and their dotted text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark {

using Ipv4 = std::uint32_t;

// Exactly four dot-separated decimal numbers from 0 to 255, without leading zeros.
std::optional<Ipv4> parse_ipv4(std::string_view text);
std::string ipv4_text(Ipv4 address);

}  // namespace lark
