#pragma once
// An address with a prefix length, as AllowedIPs and Address entries of a tunnel give it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/ip_address.h"

namespace lark {

struct IpPrefix {
    IpAddress address;        // as written: bits after the prefix are kept
    std::uint8_t length = 0;  // 0..32 for IPv4, 0..128 for IPv6

    IpFamily family() const { return address.family; }
    friend bool operator==(const IpPrefix&, const IpPrefix&) = default;
};

// "address" or "address/length"; the length is one or more decimal digits, optionally after one
// "+", at most 32 (IPv4) or 128 (IPv6). Without a length the prefix is a single host.
std::optional<IpPrefix> parse_address_prefix(std::string_view text);

// Whether the address lies in the prefix: same family and the same first `length` bits.
bool prefix_contains(const IpPrefix& prefix, const IpAddress& address);

}  // namespace lark
