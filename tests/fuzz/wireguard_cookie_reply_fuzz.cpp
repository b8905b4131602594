// Cookie replies from the network, read by an initiator whose initiation is under way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wireguard_fuzz_peers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lark::wireguard;
    fuzzing::FuzzPeers peers;
    peers.start_handshake();
    std::vector<std::uint8_t> message(data, data + size);
    if (message.size() == cookie_reply_layout::size) {
        message[0] = static_cast<std::uint8_t>(MessageType::cookie_reply);
        message[1] = message[2] = message[3] = 0;
        store_le32(message, cookie_reply_layout::receiver, peers.initiator_index());
    }
    const PeerResult result = peers.initiator.decapsulate(fuzzing::responder_address(), message, peers.out);
    fuzzing::check_result(result, peers.out);
    // Whatever the reply left behind, the next initiation must still be built.
    peers.clock->advance(std::chrono::seconds(6));
    fuzzing::check_result(peers.initiator.update_timers(peers.out), peers.out);
    return 0;
}
