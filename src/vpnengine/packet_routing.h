#pragma once
// Which peer a packet from the local system goes to: its destination address, the guard that
// keeps traffic to a peer's own server out of the tunnel, and the longest allowed prefix.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/ip_address.h"
#include "vpnengine/ip_prefix.h"

namespace lark {

// The destination of an IPv4 packet of at least 20 bytes or an IPv6 packet of at least 40 bytes
// (by the high four bits of the first byte); nothing for anything else.
std::optional<IpAddress> packet_destination(std::span<const std::uint8_t> packet);

// What the choice needs to know of one peer.
struct PeerRoute {
    std::optional<IpAddress> server;  // the address its socket is connected to, if it can tell
    std::span<const IpPrefix> allowed;
};

// The position of the peer that gets a packet for `destination`: none when the destination is a
// peer's server; otherwise the peer with the longest allowed prefix that contains it, the later
// peer on equal lengths; none when no prefix contains it.
std::optional<std::size_t> choose_peer(std::span<const PeerRoute> peers, const IpAddress& destination);

}  // namespace lark
