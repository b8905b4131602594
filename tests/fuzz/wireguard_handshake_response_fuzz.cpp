// Handshake responses from the network, read by an initiator waiting for one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wireguard_fuzz_peers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lark::wireguard;
    fuzzing::FuzzPeers peers;
    peers.start_handshake();
    std::vector<std::uint8_t> message(data, data + size);
    if (message.size() == response_layout::size) {
        message[0] = static_cast<std::uint8_t>(MessageType::handshake_response);
        message[1] = message[2] = message[3] = 0;
        // Aimed at the initiation under way, so the input gets past the index check.
        store_le32(message, response_layout::receiver, peers.initiator_index());
        fuzzing::maybe_fix_mac1(message, response_layout::mac1, *x25519_public_key(fuzzing::fixed_key(0x11)));
    }
    const PeerResult result = peers.initiator.decapsulate(fuzzing::responder_address(), message, peers.out);
    fuzzing::check_result(result, peers.out);
    return 0;
}
