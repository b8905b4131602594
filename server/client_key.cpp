#include "server/client_key.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace lark::server {

std::string client_key(std::string_view address) {
    std::string text(address);
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, text.c_str(), &parsed) != 1) return text;
    char out[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&parsed)) {
        ::inet_ntop(AF_INET, &parsed.s6_addr[12], out, sizeof out);
        return out;
    }
    std::memset(&parsed.s6_addr[8], 0, 8);
    ::inet_ntop(AF_INET6, &parsed, out, sizeof out);
    return std::string(out) + "/64";
}

}  // namespace lark::server
