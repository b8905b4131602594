// Handshake initiations from the network, read by a responder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wireguard_fuzz_peers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lark::wireguard;
    fuzzing::FuzzPeers peers;
    std::vector<std::uint8_t> message(data, data + size);
    if (message.size() == initiation_layout::size) {
        message[0] = static_cast<std::uint8_t>(MessageType::handshake_initiation);
        message[1] = message[2] = message[3] = 0;
        fuzzing::maybe_fix_mac1(message, initiation_layout::mac1, *x25519_public_key(fuzzing::fixed_key(0x22)));
    }
    // Under load for odd second bytes: the cookie reply path.
    peers.responder.set_under_load(size > 1 && (data[1] & 1) != 0);
    const PeerResult result = peers.responder.decapsulate(fuzzing::initiator_address(), message, peers.out);
    fuzzing::check_result(result, peers.out);
    return 0;
}
