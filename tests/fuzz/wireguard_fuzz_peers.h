#pragma once
// Peers with fixed keys for the WireGuard fuzz targets: a fresh pair for every input, so that one
// input never changes what the next one meets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "wireguard/clock.h"
#include "wireguard/cookie.h"
#include "wireguard/crypto.h"
#include "wireguard/messages.h"
#include "wireguard/peer.h"

namespace lark::wireguard::fuzzing {

inline Key32 fixed_key(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return Key32(std::span<const std::uint8_t, 32>(bytes));
}

inline const IpAddress& initiator_address() {
    static const IpAddress address = IpAddress::ipv4(std::array<std::uint8_t, 4>{198, 18, 0, 1});
    return address;
}

inline const IpAddress& responder_address() {
    static const IpAddress address = IpAddress::ipv4(std::array<std::uint8_t, 4>{198, 18, 0, 2});
    return address;
}

// The initiator's private key is 0x11 repeated, the responder's 0x22, the preshared key 0x33.
struct FuzzPeers {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Peer initiator{PeerSettings{fixed_key(0x11), *x25519_public_key(fixed_key(0x22)), fixed_key(0x33), 0, 65536},
                   clock};
    Peer responder{PeerSettings{fixed_key(0x22), *x25519_public_key(fixed_key(0x11)), fixed_key(0x33), 0, 131072},
                   clock};
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(65535);
    std::vector<std::uint8_t> initiation;  // the initiator's last initiation, once sent

    // The initiator sends its initiation; the responder has not seen it.
    void start_handshake() {
        const PeerResult sent = initiator.encapsulate({}, out);
        if (sent.kind != ResultKind::write_to_network) std::abort();
        initiation.assign(sent.bytes.begin(), sent.bytes.end());
    }

    // A full handshake: both sides hold confirmed keys.
    void complete_handshake() {
        start_handshake();
        const PeerResult response = responder.decapsulate(initiator_address(), initiation, out);
        if (response.kind != ResultKind::write_to_network) std::abort();
        const std::vector<std::uint8_t> response_bytes(response.bytes.begin(), response.bytes.end());
        const PeerResult keepalive = initiator.decapsulate(responder_address(), response_bytes, out);
        if (keepalive.kind != ResultKind::write_to_network) std::abort();
        const std::vector<std::uint8_t> keepalive_bytes(keepalive.bytes.begin(), keepalive.bytes.end());
        if (responder.decapsulate(initiator_address(), keepalive_bytes, out).kind != ResultKind::done) std::abort();
    }

    std::uint32_t initiator_index() const { return load_le32(initiation, 4); }
};

// Whatever a peer answers lies inside the output buffer it was given.
inline void check_result(const PeerResult& result, std::span<const std::uint8_t> out) {
    if (result.bytes.empty()) return;
    if (result.bytes.data() < out.data() || result.bytes.data() + result.bytes.size() > out.data() + out.size())
        std::abort();
    if (result.kind == ResultKind::done || result.kind == ResultKind::error) std::abort();
}

// Half of the inputs get a correct mac1 (for `receiver_public_key`), so the fuzzer also reaches
// the handshake itself and not only the MAC check.
inline void maybe_fix_mac1(std::vector<std::uint8_t>& message, std::size_t mac1_offset,
                           const PublicKey& receiver_public_key) {
    if (message.size() < mac1_offset + 32 || (message.back() & 1) == 0) return;
    const Mac16 mac1 = blake2s_mac(mac1_key_for(receiver_public_key), std::span(message).first(mac1_offset));
    std::copy(mac1.begin(), mac1.end(), message.begin() + static_cast<std::ptrdiff_t>(mac1_offset));
}

}  // namespace lark::wireguard::fuzzing
