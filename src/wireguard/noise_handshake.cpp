#include "wireguard/noise_handshake.h"

#include <algorithm>
#include <cstring>

#include "wireguard/constants.h"
#include "wireguard/messages.h"

namespace lark::wireguard {
namespace {

ByteView text_bytes(const char* text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

// The state both sides start from for handshakes whose responder has `responder_public_key`.
NoiseState initial_state(const PublicKey& responder_public_key) {
    NoiseState state;
    const Hash32 construction_hash = blake2s_hash({text_bytes(construction)});
    std::copy(construction_hash.begin(), construction_hash.end(), state.chaining_key.data());
    state.hash = blake2s_hash({construction_hash, text_bytes(identifier)});
    state.hash = blake2s_hash({state.hash, responder_public_key});
    return state;
}

void mix_hash(NoiseState& state, ByteView data) { state.hash = blake2s_hash({state.hash, data}); }

void mix_key(NoiseState& state, ByteView input) {
    Key32 next;
    kdf(state.chaining_key.span(), input, {&next});
    state.chaining_key = next;
}

Key32 mix_key_and_take(NoiseState& state, ByteView input) {
    Key32 next;
    Key32 key;
    kdf(state.chaining_key.span(), input, {&next, &key});
    state.chaining_key = next;
    return key;
}

// The preshared key step of the response: mixes it into both the chaining key and the hash.
Key32 mix_preshared_key(NoiseState& state, const Key32& preshared_key) {
    Key32 next;
    Key32 tau;
    Key32 key;
    kdf(state.chaining_key.span(), preshared_key.span(), {&next, &tau, &key});
    state.chaining_key = next;
    mix_hash(state, tau.span());
    return key;
}

SessionKeys split(const NoiseState& state, bool initiator) {
    Key32 first;
    Key32 second;
    kdf(state.chaining_key.span(), {}, {&first, &second});
    if (initiator) return SessionKeys{first, second};
    return SessionKeys{second, first};
}

PublicKey read_key(std::span<const std::uint8_t> message, std::size_t at) {
    PublicKey key{};
    std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(at), key.size(), key.begin());
    return key;
}

}  // namespace

StaticKeys make_static_keys(const Key32& private_key, const PublicKey& peer_public_key,
                            const std::optional<Key32>& preshared_key) {
    StaticKeys keys;
    keys.private_key = private_key;
    keys.public_key = x25519_public_key(private_key).value_or(PublicKey{});
    keys.peer_public_key = peer_public_key;
    if (preshared_key) keys.preshared_key = *preshared_key;
    keys.static_static = x25519(private_key, peer_public_key);
    return keys;
}

std::expected<InitiationSent, ErrorKind> create_initiation(const StaticKeys& keys, std::uint32_t local_index,
                                                           const Tai64n& timestamp, std::span<std::uint8_t> message) {
    namespace at = initiation_layout;
    if (message.size() < at::size) return std::unexpected(ErrorKind::buffer_too_small);
    if (!keys.static_static) return std::unexpected(ErrorKind::key_agreement_failed);

    InitiationSent sent;
    sent.local_index = local_index;
    sent.state = initial_state(keys.peer_public_key);
    sent.ephemeral_private = random_private_key();
    const auto ephemeral_public = x25519_public_key(sent.ephemeral_private);
    const auto ephemeral_shared = x25519(sent.ephemeral_private, keys.peer_public_key);
    if (!ephemeral_public || !ephemeral_shared) return std::unexpected(ErrorKind::key_agreement_failed);

    std::fill(message.begin(), message.begin() + at::size, std::uint8_t{0});
    store_message_type(message, MessageType::handshake_initiation);
    store_le32(message, at::sender, local_index);
    std::copy(ephemeral_public->begin(), ephemeral_public->end(), message.begin() + at::ephemeral);
    mix_key(sent.state, *ephemeral_public);
    mix_hash(sent.state, *ephemeral_public);

    Key32 key = mix_key_and_take(sent.state, ephemeral_shared->span());
    const auto encrypted_static = message.subspan(at::encrypted_static, 32 + aead_tag_size);
    if (!aead_seal(key, 0, keys.public_key, sent.state.hash, encrypted_static))
        return std::unexpected(ErrorKind::key_agreement_failed);
    mix_hash(sent.state, encrypted_static);

    key = mix_key_and_take(sent.state, keys.static_static->span());
    const auto encrypted_timestamp = message.subspan(at::encrypted_timestamp, timestamp.size() + aead_tag_size);
    if (!aead_seal(key, 0, timestamp, sent.state.hash, encrypted_timestamp))
        return std::unexpected(ErrorKind::key_agreement_failed);
    mix_hash(sent.state, encrypted_timestamp);
    return sent;
}

std::expected<ConsumedInitiation, ErrorKind> consume_initiation(const StaticKeys& keys,
                                                                std::span<const std::uint8_t> message) {
    namespace at = initiation_layout;
    if (message.size() != at::size) return std::unexpected(ErrorKind::malformed_message);
    if (!keys.static_static) return std::unexpected(ErrorKind::key_agreement_failed);

    ConsumedInitiation consumed;
    consumed.remote_index = load_le32(message, at::sender);
    consumed.remote_ephemeral = read_key(message, at::ephemeral);
    consumed.state = initial_state(keys.public_key);
    mix_key(consumed.state, consumed.remote_ephemeral);
    mix_hash(consumed.state, consumed.remote_ephemeral);

    const auto ephemeral_shared = x25519(keys.private_key, consumed.remote_ephemeral);
    if (!ephemeral_shared) return std::unexpected(ErrorKind::key_agreement_failed);
    Key32 key = mix_key_and_take(consumed.state, ephemeral_shared->span());
    const auto encrypted_static = message.subspan(at::encrypted_static, 32 + aead_tag_size);
    Key32 initiator_static;
    if (!aead_open(key, 0, encrypted_static, consumed.state.hash, initiator_static.span()))
        return std::unexpected(ErrorKind::decryption_failed);
    if (!equal_in_constant_time(initiator_static.span(), keys.peer_public_key))
        return std::unexpected(ErrorKind::wrong_static_key);
    mix_hash(consumed.state, encrypted_static);

    key = mix_key_and_take(consumed.state, keys.static_static->span());
    const auto encrypted_timestamp =
        message.subspan(at::encrypted_timestamp, consumed.timestamp.size() + aead_tag_size);
    if (!aead_open(key, 0, encrypted_timestamp, consumed.state.hash, consumed.timestamp))
        return std::unexpected(ErrorKind::decryption_failed);
    mix_hash(consumed.state, encrypted_timestamp);
    return consumed;
}

std::expected<SessionKeys, ErrorKind> create_response(const StaticKeys& keys, const ConsumedInitiation& initiation,
                                                      std::uint32_t local_index, std::span<std::uint8_t> message) {
    namespace at = response_layout;
    if (message.size() < at::size) return std::unexpected(ErrorKind::buffer_too_small);
    NoiseState state = initiation.state;
    const Key32 ephemeral_private = random_private_key();
    const auto ephemeral_public = x25519_public_key(ephemeral_private);
    const auto ephemeral_ephemeral = x25519(ephemeral_private, initiation.remote_ephemeral);
    const auto ephemeral_static = x25519(ephemeral_private, keys.peer_public_key);
    if (!ephemeral_public || !ephemeral_ephemeral || !ephemeral_static)
        return std::unexpected(ErrorKind::key_agreement_failed);

    std::fill(message.begin(), message.begin() + at::size, std::uint8_t{0});
    store_message_type(message, MessageType::handshake_response);
    store_le32(message, at::sender, local_index);
    store_le32(message, at::receiver, initiation.remote_index);
    std::copy(ephemeral_public->begin(), ephemeral_public->end(), message.begin() + at::ephemeral);
    mix_key(state, *ephemeral_public);
    mix_hash(state, *ephemeral_public);
    mix_key(state, ephemeral_ephemeral->span());
    mix_key(state, ephemeral_static->span());
    const Key32 key = mix_preshared_key(state, keys.preshared_key);
    const auto encrypted_nothing = message.subspan(at::encrypted_nothing, aead_tag_size);
    if (!aead_seal(key, 0, {}, state.hash, encrypted_nothing)) return std::unexpected(ErrorKind::key_agreement_failed);
    mix_hash(state, encrypted_nothing);
    return split(state, false);
}

std::expected<SessionKeys, ErrorKind> consume_response(const StaticKeys& keys, const InitiationSent& initiation,
                                                       std::span<const std::uint8_t> message) {
    namespace at = response_layout;
    if (message.size() != at::size) return std::unexpected(ErrorKind::malformed_message);
    NoiseState state = initiation.state;
    const PublicKey remote_ephemeral = read_key(message, at::ephemeral);
    mix_key(state, remote_ephemeral);
    mix_hash(state, remote_ephemeral);
    const auto ephemeral_ephemeral = x25519(initiation.ephemeral_private, remote_ephemeral);
    const auto static_ephemeral = x25519(keys.private_key, remote_ephemeral);
    if (!ephemeral_ephemeral || !static_ephemeral) return std::unexpected(ErrorKind::key_agreement_failed);
    mix_key(state, ephemeral_ephemeral->span());
    mix_key(state, static_ephemeral->span());
    const Key32 key = mix_preshared_key(state, keys.preshared_key);
    const auto encrypted_nothing = message.subspan(at::encrypted_nothing, aead_tag_size);
    std::uint8_t nothing[1];
    if (!aead_open(key, 0, encrypted_nothing, state.hash, std::span<std::uint8_t>(nothing, 0)))
        return std::unexpected(ErrorKind::decryption_failed);
    mix_hash(state, encrypted_nothing);
    return split(state, true);
}

}  // namespace lark::wireguard
