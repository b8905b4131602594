// Transport data messages from the network, read by both sides of an established session.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wireguard_fuzz_peers.h"

namespace {

void feed(lark::wireguard::Peer& peer, const lark::IpAddress& sender, std::vector<std::uint8_t> message,
          std::uint32_t receiver, std::vector<std::uint8_t>& out) {
    using namespace lark::wireguard;
    if (message.size() >= transport_layout::min_size) {
        message[0] = static_cast<std::uint8_t>(MessageType::transport_data);
        message[1] = message[2] = message[3] = 0;
        store_le32(message, transport_layout::receiver, receiver);
    }
    fuzzing::check_result(peer.decapsulate(sender, message, out), out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lark::wireguard;
    fuzzing::FuzzPeers peers;
    peers.complete_handshake();
    // The indices each side expects, read from a keepalive of the other side.
    const PeerResult to_responder = peers.initiator.encapsulate({}, peers.out);
    const std::uint32_t responder_index = load_le32(to_responder.bytes, transport_layout::receiver);
    const PeerResult to_initiator = peers.responder.encapsulate({}, peers.out);
    const std::uint32_t initiator_index = load_le32(to_initiator.bytes, transport_layout::receiver);

    const std::vector<std::uint8_t> message(data, data + size);
    feed(peers.responder, fuzzing::initiator_address(), message, responder_index, peers.out);
    feed(peers.initiator, fuzzing::responder_address(), message, initiator_index, peers.out);
    // And once more untouched.
    fuzzing::check_result(peers.responder.decapsulate(fuzzing::initiator_address(), message, peers.out), peers.out);

    // The same bytes as the content of a genuine data message: what the responder makes of a
    // decrypted packet that is not a well-formed IP packet.
    const PeerResult sealed = peers.initiator.encapsulate(message, peers.out);
    if (sealed.kind == ResultKind::write_to_network) {
        const std::vector<std::uint8_t> datagram(sealed.bytes.begin(), sealed.bytes.end());
        const PeerResult opened = peers.responder.decapsulate(fuzzing::initiator_address(), datagram, peers.out);
        fuzzing::check_result(opened, peers.out);
        if (opened.kind == ResultKind::write_to_tunnel_ipv4 || opened.kind == ResultKind::write_to_tunnel_ipv6) {
            // The IP header's length may take in some of the zero padding, never more.
            if (opened.bytes.size() > (message.size() + 15) / 16 * 16) std::abort();
        }
    }
    return 0;
}
