#pragma once
// Why a peer refused a message or could not act. The runner ignores these; tests and logs name them.
#include <string_view>

namespace lark::wireguard {

enum class ErrorKind {
    malformed_message,
    invalid_mac,
    unknown_receiver,
    decryption_failed,
    wrong_static_key,
    stale_timestamp,
    handshake_flood,
    replayed_packet,
    expired_keys,
    malformed_packet,
    buffer_too_small,
    key_agreement_failed,
};

std::string_view error_text(ErrorKind error);

}  // namespace lark::wireguard
