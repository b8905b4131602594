#include "vpnengine/peer_link.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace lark {

std::optional<ServerAddress> peer_socket_address(int socket) {
    struct sockaddr_storage address {};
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

namespace {

// The kernel cuts one send into datagrams of equal size (the last may be shorter): one pass
// through the stack for a whole run. Limits of the kernel's UDP segmentation.
constexpr std::size_t max_segments = 64;
constexpr std::size_t max_segmented_bytes = 65000;

std::size_t datagram_size(const struct mmsghdr& datagram) { return datagram.msg_hdr.msg_iov[0].iov_len; }

// How many datagrams from the front go out as one segmented send: the first one's size, the
// last one no larger, within the kernel's limits.
std::size_t segment_run(std::span<const struct mmsghdr> datagrams) {
    const std::size_t segment = datagram_size(datagrams[0]);
    std::size_t total = segment;
    std::size_t count = 1;
    while (count < datagrams.size() && count < max_segments) {
        const std::size_t size = datagram_size(datagrams[count]);
        if (size == 0 || size > segment || total + size > max_segmented_bytes) break;
        total += size;
        ++count;
        if (size != segment) break;  // a shorter one ends the run
    }
    return count;
}

bool send_segmented(PeerLink& peer, std::span<struct mmsghdr> datagrams) {
    const std::size_t segment = datagram_size(datagrams[0]);
    std::array<struct iovec, max_segments> pieces;
    for (std::size_t i = 0; i < datagrams.size(); ++i) pieces[i] = datagrams[i].msg_hdr.msg_iov[0];
    alignas(struct cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
    struct msghdr message {};
    message.msg_iov = pieces.data();
    message.msg_iovlen = datagrams.size();
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto segment_size = static_cast<std::uint16_t>(segment);
    std::memcpy(CMSG_DATA(header), &segment_size, sizeof segment_size);
    for (;;) {
        if (::sendmsg(peer.socket.get(), &message, 0) >= 0) break;
        if (errno != EINTR) return false;
    }
    peer.sent.fetch_add(datagrams.size(), std::memory_order_relaxed);
    return true;
}

// Sends each datagram on its own, as many per system call as the socket takes.
void send_each(PeerLink& peer, std::span<struct mmsghdr> datagrams) {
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

}  // namespace

void send_datagrams(PeerLink& peer, std::span<struct mmsghdr> datagrams) {
    // Runs of equal sizes go out segmented; the datagrams between them, each on its own, together.
    std::size_t single_from = 0;
    std::size_t i = 0;
    while (i < datagrams.size()) {
        const std::size_t run = segment_run(datagrams.subspan(i));
        if (run < 2) {
            ++i;
            continue;
        }
        send_each(peer, datagrams.subspan(single_from, i - single_from));
        // A socket that cannot segment (or refuses this send) takes them one by one.
        if (!send_segmented(peer, datagrams.subspan(i, run))) send_each(peer, datagrams.subspan(i, run));
        i += run;
        single_from = i;
    }
    send_each(peer, datagrams.subspan(single_from));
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
