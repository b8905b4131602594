#pragma once
// The protocol's constants, named as in the protocol paper.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace lark::wireguard {

using namespace std::chrono_literals;

inline constexpr std::uint64_t rekey_after_messages = std::uint64_t{1} << 60;
// 2^64 - 2^13 - 1
inline constexpr std::uint64_t reject_after_messages =
    std::numeric_limits<std::uint64_t>::max() - (std::uint64_t{1} << 13);
inline constexpr auto rekey_after_time = 120s;
inline constexpr auto reject_after_time = 180s;
inline constexpr auto rekey_attempt_time = 90s;
inline constexpr auto rekey_timeout = 5s;
inline constexpr auto rekey_timeout_jitter_max = 333ms;
inline constexpr auto keepalive_timeout = 10s;
inline constexpr auto cookie_refresh_time = 120s;
// A peer may not start handshakes with us more often than this.
inline constexpr auto handshake_initiation_rate = 20ms;
// Without a key for this long, every key of the peer is wiped.
inline constexpr auto zero_key_material_time = reject_after_time * 3;
// An initiator re-keys on receive when the current keys are this old.
inline constexpr auto rekey_on_receive_time = reject_after_time - keepalive_timeout - rekey_timeout;

// Packets held while no session key exists; the oldest goes first when the queue is full.
inline constexpr std::size_t max_queued_packets = 128;
inline constexpr std::size_t replay_window_bits = 2048;

inline constexpr char construction[] = "Noise_IKpsk2_25519_ChaChaPoly_BLAKE2s";
inline constexpr char identifier[] = "WireGuard v1 zx2c4 Jason@zx2c4.com";
inline constexpr char label_mac1[] = "mac1----";
inline constexpr char label_cookie[] = "cookie--";

}  // namespace lark::wireguard
