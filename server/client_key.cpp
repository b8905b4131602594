#include "server/client_key.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace lark::server {

std::string client_key(const sockaddr* address) {
    if (!address) return {};
    if (address->sa_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        return "4" + std::string(reinterpret_cast<const char*>(&in.s_addr), 4);
    }
    if (address->sa_family != AF_INET6) return {};
    const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6)) return "4" + std::string(reinterpret_cast<const char*>(&in6.s6_addr[12]), 4);
    return "6" + std::string(reinterpret_cast<const char*>(in6.s6_addr), 8);
}

bool is_ipv6_network(const std::string& key) { return key.starts_with('6'); }

}  // namespace lark::server
