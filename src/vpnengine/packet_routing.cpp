#include "vpnengine/packet_routing.h"

namespace lark {

std::optional<IpAddress> packet_destination(std::span<const std::uint8_t> packet) {
    if (packet.empty()) return std::nullopt;
    const int version = packet[0] >> 4;
    if (version == 4 && packet.size() >= 20) return IpAddress::ipv4(packet.subspan<16, 4>());
    if (version == 6 && packet.size() >= 40) return IpAddress::ipv6(packet.subspan<24, 16>());
    return std::nullopt;
}

std::optional<std::size_t> choose_peer(std::span<const PeerRoute> peers, const IpAddress& destination) {
    for (const PeerRoute& peer : peers)
        if (peer.server && *peer.server == destination) return std::nullopt;
    std::optional<std::size_t> chosen;
    int best_length = -1;
    for (std::size_t position = 0; position < peers.size(); ++position) {
        int match = -1;
        for (const IpPrefix& prefix : peers[position].allowed)
            if (prefix.length > match && prefix_contains(prefix, destination)) match = prefix.length;
        if (match >= 0 && match >= best_length) {
            best_length = match;
            chosen = position;
        }
    }
    return chosen;
}

}  // namespace lark
