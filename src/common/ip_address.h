#pragma once
// An IPv4 or IPv6 address as bytes in network order, with its strict text forms.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lark {

enum class IpFamily : std::uint8_t { ipv4, ipv6 };

struct IpAddress {
    IpFamily family = IpFamily::ipv4;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four

    bool is_ipv6() const { return family == IpFamily::ipv6; }
    std::size_t size() const { return is_ipv6() ? 16 : 4; }
    std::span<const std::uint8_t> view() const { return std::span<const std::uint8_t>(bytes.data(), size()); }

    static IpAddress ipv4(std::span<const std::uint8_t, 4> address) {
        IpAddress result;
        for (std::size_t i = 0; i < 4; ++i) result.bytes[i] = address[i];
        return result;
    }
    static IpAddress ipv6(std::span<const std::uint8_t, 16> address) {
        IpAddress result;
        result.family = IpFamily::ipv6;
        for (std::size_t i = 0; i < 16; ++i) result.bytes[i] = address[i];
        return result;
    }
    // Only the bytes of the family count.
    friend bool operator==(const IpAddress& a, const IpAddress& b) {
        if (a.family != b.family) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a.bytes[i] != b.bytes[i]) return false;
        return true;
    }
};

// An IPv4 address in plain dotted-decimal form (four decimal parts, no shortened or octal forms)
// or an IPv6 address in its standard text form, without zone or brackets.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// A prefix length as written after an address and "/": one or more decimal digits, optionally
// after one "+", with a value that fits in 8 bits. The caller bounds it by the address family.
std::optional<std::uint8_t> parse_prefix_length(std::string_view text);

// Longest text of either form, without a terminating NUL.
inline constexpr std::size_t max_ip_text_length = 45;

// Dotted quad. Writes at most 15 characters to `out` and returns their count.
std::size_t write_ipv4_text(std::span<const std::uint8_t, 4> address, char* out);
// RFC 5952: lower case, no leading zeros, the first longest run of two or more zero groups as
// "::", and an IPv4-mapped address as "::ffff:" with a dotted quad. Writes at most 45 characters.
std::size_t write_ipv6_text(std::span<const std::uint8_t, 16> address, char* out);

// The canonical text: dotted decimal, or the RFC 5952 IPv6 form.
std::string ip_address_text(const IpAddress& address);

}  // namespace lark
