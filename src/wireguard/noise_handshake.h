#pragma once
// The Noise IKpsk2 handshake: the initiation and the response, from both sides. Each function
// writes or reads a message up to its mac1 field (the MACs belong to the cookie layer) and changes
// nothing of its inputs when it fails.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "wireguard/crypto.h"
#include "wireguard/errors.h"
#include "wireguard/tai64n.h"

namespace lark::wireguard {

// The long-lived keys of one peer session.
struct StaticKeys {
    Key32 private_key;
    PublicKey public_key{};
    PublicKey peer_public_key{};
    Key32 preshared_key;                 // all zero when none is configured
    std::optional<Key32> static_static;  // DH(private key, peer public key); empty for a low-order key
};

// Builds the static keys; the public key is derived from the private one.
StaticKeys make_static_keys(const Key32& private_key, const PublicKey& peer_public_key,
                            const std::optional<Key32>& preshared_key);

// The running chaining key and hash of the symmetric state.
struct NoiseState {
    Key32 chaining_key;
    Hash32 hash{};
};

struct InitiationSent {
    NoiseState state;
    Key32 ephemeral_private;
    std::uint32_t local_index = 0;
};

struct ConsumedInitiation {
    NoiseState state;
    PublicKey remote_ephemeral{};
    std::uint32_t remote_index = 0;
    Tai64n timestamp{};
};

// Transport keys in the direction of this side.
struct SessionKeys {
    Key32 sending;
    Key32 receiving;
};

std::expected<InitiationSent, ErrorKind> create_initiation(const StaticKeys& keys, std::uint32_t local_index,
                                                           const Tai64n& timestamp, std::span<std::uint8_t> message);

// Checks that the initiation comes from the configured peer (its static key) and decrypts its
// timestamp; the caller checks that the timestamp is newer than the last one.
std::expected<ConsumedInitiation, ErrorKind> consume_initiation(const StaticKeys& keys,
                                                                std::span<const std::uint8_t> message);

std::expected<SessionKeys, ErrorKind> create_response(const StaticKeys& keys, const ConsumedInitiation& initiation,
                                                      std::uint32_t local_index, std::span<std::uint8_t> message);

std::expected<SessionKeys, ErrorKind> consume_response(const StaticKeys& keys, const InitiationSent& initiation,
                                                       std::span<const std::uint8_t> message);

}  // namespace lark::wireguard
