#pragma once
// An IPv4 or IPv6 address as bytes in network order, as the protocol hands them out and takes them in.
#include <array>
#include <cstdint>
#include <span>

namespace lark::wireguard {

struct IpAddress {
    bool is_ipv6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four

    std::span<const std::uint8_t> view() const {
        return std::span<const std::uint8_t>(bytes.data(), is_ipv6 ? 16 : 4);
    }
    static IpAddress ipv4(std::span<const std::uint8_t, 4> address) {
        IpAddress result;
        for (int i = 0; i < 4; ++i) result.bytes[i] = address[i];
        return result;
    }
    static IpAddress ipv6(std::span<const std::uint8_t, 16> address) {
        IpAddress result;
        result.is_ipv6 = true;
        for (int i = 0; i < 16; ++i) result.bytes[i] = address[i];
        return result;
    }
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

}  // namespace lark::wireguard
