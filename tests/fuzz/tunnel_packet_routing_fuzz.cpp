// Packets that the local system hands to the tunnel's adapter: their destination and the peer
// that gets them, for a fixed set of peers with overlapping prefixes and a server address.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vpnengine/packet_routing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lark;
    static const std::vector<IpPrefix> first = {*parse_address_prefix("10.0.0.0/8"), *parse_address_prefix("fd00::/8")};
    static const std::vector<IpPrefix> second = {*parse_address_prefix("0.0.0.0/0"), *parse_address_prefix("::/0"),
                                                 *parse_address_prefix("10.1.2.3/32")};
    static const std::vector<PeerRoute> peers = {{parse_ip_address("198.51.100.7"), first},
                                                 {parse_ip_address("2001:db8::7"), second}};
    const auto destination = packet_destination(std::span<const std::uint8_t>(data, size));
    if (!destination) return 0;
    const auto peer = choose_peer(peers, *destination);
    if (peer && *peer >= peers.size()) __builtin_trap();
    return 0;
}
