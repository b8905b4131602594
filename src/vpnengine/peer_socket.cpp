#include "vpnengine/peer_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

#include "common/os_error.h"
#include "platform/linux/best_interface.h"

namespace lark {
namespace {

// "Could not look up the server address {}." with the endpoint in place of {}.
std::string lookup_failure(std::string_view endpoint) {
    std::string text = "Could not look up the server address ";
    text.append(endpoint).append(".");
    return text;
}

struct HostAndPort {
    std::string host;
    std::string port;
};

std::optional<HostAndPort> split_endpoint(std::string_view endpoint) {
    if (!endpoint.empty() && endpoint.front() == '[') {
        const std::size_t close = endpoint.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        return HostAndPort{std::string(endpoint.substr(1, close - 1)), std::string(endpoint.substr(close + 2))};
    }
    const std::size_t colon = endpoint.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return HostAndPort{std::string(endpoint.substr(0, colon)), std::string(endpoint.substr(colon + 1))};
}

// A host that is not a plain dotted address but that the C library would take as an IPv4
// address in one of its old forms (fewer parts, octal, hexadecimal).
bool is_legacy_numeric_host(const std::string& host) {
    if (parse_ip_address(host)) return false;
    struct in_addr ignored {};
    return ::inet_aton(host.c_str(), &ignored) != 0;
}

socklen_t fill_socket_address(const IpAddress& address, std::uint16_t port, struct sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (address.is_ipv6()) {
        auto* ipv6 = reinterpret_cast<struct sockaddr_in6*>(&storage);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
        std::memcpy(&ipv6->sin6_addr, address.bytes.data(), 16);
        return sizeof(struct sockaddr_in6);
    }
    auto* ipv4 = reinterpret_cast<struct sockaddr_in*>(&storage);
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = htons(port);
    std::memcpy(&ipv4->sin_addr, address.bytes.data(), 4);
    return sizeof(struct sockaddr_in);
}

}  // namespace

Result<ServerAddress> resolve_endpoint(std::string_view endpoint) {
    const auto parts = split_endpoint(endpoint);
    if (!parts || parts->host.empty() || is_legacy_numeric_host(parts->host)) return fail(lookup_failure(endpoint));
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo* answers = nullptr;
    if (::getaddrinfo(parts->host.c_str(), parts->port.c_str(), &hints, &answers) != 0)
        return fail(lookup_failure(endpoint));
    std::optional<ServerAddress> first_ipv4;
    std::optional<ServerAddress> first_ipv6;
    for (const struct addrinfo* answer = answers; answer; answer = answer->ai_next) {
        if (answer->ai_family == AF_INET && !first_ipv4) {
            const auto* ipv4 = reinterpret_cast<const struct sockaddr_in*>(answer->ai_addr);
            std::array<std::uint8_t, 4> bytes;
            std::memcpy(bytes.data(), &ipv4->sin_addr, 4);
            first_ipv4 = ServerAddress{IpAddress::ipv4(bytes), ntohs(ipv4->sin_port)};
        } else if (answer->ai_family == AF_INET6 && !first_ipv6) {
            const auto* ipv6 = reinterpret_cast<const struct sockaddr_in6*>(answer->ai_addr);
            std::array<std::uint8_t, 16> bytes;
            std::memcpy(bytes.data(), &ipv6->sin6_addr, 16);
            first_ipv6 = ServerAddress{IpAddress::ipv6(bytes), ntohs(ipv6->sin6_port)};
        }
    }
    ::freeaddrinfo(answers);
    if (first_ipv4) return *first_ipv4;
    if (first_ipv6) return *first_ipv6;
    return fail("The server address did not resolve.");
}

Result<UniqueFd> open_peer_socket(const ServerAddress& server, std::uint16_t local_port) {
    const int family = server.address.is_ipv6() ? AF_INET6 : AF_INET;
    UniqueFd socket(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) return fail("Could not open a network socket: " + last_os_error_text());
    struct sockaddr_storage local {};
    IpAddress unspecified;
    unspecified.family = server.address.family;
    const socklen_t local_size = fill_socket_address(unspecified, local_port, local);
    if (::bind(socket.get(), reinterpret_cast<struct sockaddr*>(&local), local_size) != 0)
        return fail("Could not open a network socket: " + last_os_error_text());

    // Pinned to the interface that leads to the server now, so that the tunnel's own routes can
    // never carry the tunnel's datagrams. A failure leaves the socket unpinned.
    if (const auto index = best_interface_index(server.address)) {
        const int interface_index = static_cast<int>(*index);
        (void)::setsockopt(socket.get(), SOL_SOCKET, SO_BINDTOIFINDEX, &interface_index, sizeof interface_index);
    }
    // Room for bursts in both directions; the kernel's defaults drop datagrams under load.
    const int buffer_size = 4 << 20;
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer_size, sizeof buffer_size);
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUFFORCE, &buffer_size, sizeof buffer_size);

    struct sockaddr_storage remote {};
    const socklen_t remote_size = fill_socket_address(server.address, server.port, remote);
    if (::connect(socket.get(), reinterpret_cast<struct sockaddr*>(&remote), remote_size) != 0)
        return fail(last_os_error_text());
    const struct timeval timeout {
        0, 500000
    };
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return socket;
}

}  // namespace lark
