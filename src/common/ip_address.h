#pragma once
// An IPv4 or IPv6 address as bytes, and its usual text forms.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace lark {

struct IpAddress {
    enum class Family : std::uint8_t { v4, v6 };
    Family family = Family::v4;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four

    friend bool operator==(const IpAddress& a, const IpAddress& b) {
        if (a.family != b.family) return false;
        const std::size_t size = a.family == Family::v4 ? 4 : 16;
        for (std::size_t i = 0; i < size; ++i)
            if (a.bytes[i] != b.bytes[i]) return false;
        return true;
    }
};

// Longest text of either form, without a terminating NUL.
inline constexpr std::size_t max_ip_text_length = 45;

// Dotted quad. Writes at most 15 characters to `out` and returns their count.
std::size_t write_ipv4_text(std::span<const std::uint8_t, 4> address, char* out);
// RFC 5952: lower case, no leading zeros, the first longest run of two or more zero groups as
// "::", and an IPv4-mapped address as "::ffff:" with a dotted quad. Writes at most 45 characters.
std::size_t write_ipv6_text(std::span<const std::uint8_t, 16> address, char* out);

std::string ip_address_text(const IpAddress& address);

}  // namespace lark
