#include "capture/public_address.h"

#include <array>
#include <cstdint>

namespace lark {
namespace {

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;

bool in_v4(const Ipv4Bytes& a, std::uint8_t b0, std::uint8_t b1, unsigned prefix) {
    const std::uint32_t value =
        (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
    const std::uint32_t network = (std::uint32_t{b0} << 24) | (std::uint32_t{b1} << 16);
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (value & mask) == network;
}

bool is_public_v4(const Ipv4Bytes& a) {
    if (a == Ipv4Bytes{0, 0, 0, 0} || a == Ipv4Bytes{255, 255, 255, 255}) return false;
    return !(in_v4(a, 10, 0, 8) || in_v4(a, 127, 0, 8) || in_v4(a, 172, 16, 12) || in_v4(a, 192, 168, 16) ||
             in_v4(a, 169, 254, 16) || in_v4(a, 224, 0, 4));
}

bool is_public_v6(const Ipv6Bytes& a) {
    Ipv6Bytes loopback{};
    loopback[15] = 1;
    if (a == Ipv6Bytes{} || a == loopback) return false;
    if (a[0] == 0xff || a[0] == 0xfc || a[0] == 0xfd) return false;
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return false;
    return true;
}

}  // namespace

bool is_public_address(const IpAddress& address) {
    if (!address.is_ipv6())
        return is_public_v4(Ipv4Bytes{address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
    return is_public_v6(address.bytes);
}

}  // namespace lark
