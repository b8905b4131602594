#include "common/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace lark {

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    // inet_pton reads a NUL-terminated text; an embedded NUL must not cut the text short.
    if (text.find('\0') != std::string_view::npos || text.size() > INET6_ADDRSTRLEN) return std::nullopt;
    const std::string terminated(text);
    IpAddress address;
    if (::inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) return address;
    address.family = IpFamily::ipv6;
    if (::inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) return address;
    return std::nullopt;
}

std::string ip_address_text(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address.is_ipv6() ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

}  // namespace lark
