#include "vpnengine/peer_link.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace lark {

std::optional<ServerAddress> peer_socket_address(int socket) {
    struct sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (socket < 0 || ::getpeername(socket, reinterpret_cast<struct sockaddr*>(&address), &size) != 0)
        return std::nullopt;
    if (address.ss_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const struct sockaddr_in*>(&address);
        std::array<std::uint8_t, 4> bytes;
        std::memcpy(bytes.data(), &ipv4->sin_addr, 4);
        return ServerAddress{IpAddress::ipv4(bytes), ntohs(ipv4->sin_port)};
    }
    if (address.ss_family == AF_INET6) {
        const auto* ipv6 = reinterpret_cast<const struct sockaddr_in6*>(&address);
        std::array<std::uint8_t, 16> bytes;
        std::memcpy(bytes.data(), &ipv6->sin6_addr, 16);
        return ServerAddress{IpAddress::ipv6(bytes), ntohs(ipv6->sin6_port)};
    }
    return std::nullopt;
}

std::optional<IpAddress> peer_socket_ip(int socket) {
    const auto address = peer_socket_address(socket);
    if (!address) return std::nullopt;
    return address->address;
}

PeerLink::PeerLink(const wireguard::PeerSettings& settings, UniqueFd connected_socket,
                   std::vector<IpPrefix> allowed_prefixes)
    : session(std::in_place, settings),
      socket(std::move(connected_socket)),
      allowed(std::move(allowed_prefixes)),
      server(peer_socket_address(socket.get())) {}

std::expected<std::size_t, int> send_datagram(PeerLink& peer, std::span<const std::uint8_t> datagram) {
    if (datagram.size() >= static_cast<std::size_t>(INT_MAX) + 1) return std::unexpected(EMSGSIZE);
    const ssize_t sent = ::send(peer.socket.get(), datagram.data(), datagram.size(), 0);
    if (sent < 0) return std::unexpected(errno);
    peer.sent.fetch_add(1, std::memory_order_relaxed);
    return static_cast<std::size_t>(sent);
}

void send_datagrams(PeerLink& peer, std::span<struct mmsghdr> datagrams) {
    while (!datagrams.empty()) {
        const int sent = ::sendmmsg(peer.socket.get(), datagrams.data(), static_cast<unsigned>(datagrams.size()), 0);
        if (sent < 0) {
            if (errno == EINTR) continue;
            datagrams = datagrams.subspan(1);  // the first one is refused: drop it, try the rest
            continue;
        }
        peer.sent.fetch_add(static_cast<std::uint64_t>(sent), std::memory_order_relaxed);
        datagrams = datagrams.subspan(static_cast<std::size_t>(sent));
    }
}

std::vector<IpAddress> endpoint_ips(const PeerList& peers) {
    std::vector<IpAddress> result;
    for (const auto& peer : peers)
        if (const auto ip = peer_socket_ip(peer->socket.get())) result.push_back(*ip);
    return result;
}

std::vector<ServerAddress> endpoint_addresses(const PeerList& peers) {
    std::vector<ServerAddress> result;
    for (const auto& peer : peers)
        if (const auto address = peer_socket_address(peer->socket.get())) result.push_back(*address);
    return result;
}

}  // namespace lark
