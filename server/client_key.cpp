#include "server/client_key.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace lark::server {
namespace {

std::string network_of(in6_addr address) {
    char out[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        ::inet_ntop(AF_INET, &address.s6_addr[12], out, sizeof out);
        return out;
    }
    std::memset(&address.s6_addr[8], 0, 8);
    ::inet_ntop(AF_INET6, &address, out, sizeof out);
    return std::string(out) + "/64";
}

}  // namespace

std::string client_key(std::string_view address) {
    std::string text(address);
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, text.c_str(), &parsed) != 1) return text;
    return network_of(parsed);
}

std::string client_key(const sockaddr* address) {
    if (!address) return {};
    char out[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, out, sizeof out);
        return out;
    }
    if (address->sa_family != AF_INET6) return {};
    return network_of(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
}

bool is_ipv6_network(const std::string& key) { return key.ends_with("/64"); }

}  // namespace lark::server
