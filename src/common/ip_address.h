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
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An IPv4 address in plain dotted-decimal form (four decimal parts, no shortened or octal forms)
// or an IPv6 address in its standard text form, without zone or brackets.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// The canonical text: dotted decimal, or the compressed lower-case IPv6 form.
std::string ip_address_text(const IpAddress& address);

}  // namespace lark
