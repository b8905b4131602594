#pragma once
// One peer of a running tunnel, shared by the runner and the engine threads: its WireGuard
// session behind a lock, its UDP socket connected to the peer's server, its allowed prefixes and
// what went through the socket.
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/guarded.h"
#include "common/ip_address.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "killswitch/kill_switch_rules.h"
#include "vpnengine/ip_prefix.h"
#include "wireguard/peer.h"

namespace lark {

// The address a socket is connected to, or nothing when the socket cannot tell.
std::optional<ServerAddress> peer_socket_address(int socket);
std::optional<IpAddress> peer_socket_ip(int socket);

struct PeerLink {
    PeerLink(const wireguard::PeerSettings& settings, UniqueFd connected_socket,
             std::vector<IpPrefix> allowed_prefixes);

    // A lock left by a thread that failed while holding it is not taken again.
    Guarded<wireguard::Peer> session;
    UniqueFd socket;
    std::vector<IpPrefix> allowed;
    // The socket's connected address, asked once: a connected socket keeps its address.
    std::optional<ServerAddress> server;
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> received{0};
};

using PeerList = std::vector<std::shared_ptr<PeerLink>>;

// Sends the bytes as one datagram on the peer's socket and counts it when it went out. Returns
// the bytes sent or the socket's error (errno); 2^31 bytes or more are refused unsent.
std::expected<std::size_t, int> send_datagram(PeerLink& peer, std::span<const std::uint8_t> datagram);

// Sends several datagrams with as few system calls as possible, counting each one that went
// out; a datagram the socket refuses is dropped, as send_datagram's callers drop it.
void send_datagrams(PeerLink& peer, std::span<struct mmsghdr> datagrams);

// For each peer in order, its server's address (with the port); a peer whose socket cannot tell
// is left out.
std::vector<IpAddress> endpoint_ips(const PeerList& peers);
std::vector<ServerAddress> endpoint_addresses(const PeerList& peers);

}  // namespace lark
