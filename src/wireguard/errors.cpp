#include "wireguard/errors.h"

namespace lark::wireguard {

std::string_view error_text(ErrorKind error) {
    switch (error) {
        case ErrorKind::malformed_message: return "The message is not a WireGuard message.";
        case ErrorKind::invalid_mac: return "The message's MAC does not match.";
        case ErrorKind::unknown_receiver: return "The message is for no session of this peer.";
        case ErrorKind::decryption_failed: return "The message could not be decrypted.";
        case ErrorKind::wrong_static_key: return "The handshake came from a key that is not this peer's.";
        case ErrorKind::stale_timestamp: return "The handshake is not newer than the last one.";
        case ErrorKind::handshake_flood: return "The peer starts handshakes too often.";
        case ErrorKind::replayed_packet: return "The packet was already received or is too old.";
        case ErrorKind::expired_keys: return "The session keys have expired.";
        case ErrorKind::malformed_packet: return "The decrypted packet is not an IP packet.";
        case ErrorKind::buffer_too_small: return "The output buffer is too small.";
        case ErrorKind::key_agreement_failed: return "The key agreement with the peer's key failed.";
    }
    return "Unknown error.";
}

}  // namespace lark::wireguard
