#include "capture/public_address.h"

#include <arpa/inet.h>

#include <string>

namespace lark {
namespace {

bool in_v4(const Ipv4Bytes& a, std::uint8_t b0, std::uint8_t b1, unsigned prefix) {
    const std::uint32_t value = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) |
                                (std::uint32_t{a[2]} << 8) | a[3];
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

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    if (text.empty() || text.size() > 45 || text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string terminated(text);
    if (terminated.find(':') == std::string::npos) {
        Ipv4Bytes v4{};
        if (::inet_pton(AF_INET, terminated.c_str(), v4.data()) == 1) return IpAddress(v4);
        return std::nullopt;
    }
    Ipv6Bytes v6{};
    if (::inet_pton(AF_INET6, terminated.c_str(), v6.data()) == 1) return IpAddress(v6);
    return std::nullopt;
}

bool is_public_address(const IpAddress& address) {
    if (const auto* v4 = std::get_if<Ipv4Bytes>(&address)) return is_public_v4(*v4);
    return is_public_v6(std::get<Ipv6Bytes>(address));
}

}  // namespace lark
