#pragma once
// The protocol's primitives over OpenSSL 3: BLAKE2s (HASH, keyed MAC, HMAC and the KDF built on
// it), X25519 and ChaCha20-Poly1305. OpenSSL provides them through its default provider; a
// configuration without it (a FIPS-only one) lacks some, which check_crypto_available() finds
// when a tunnel starts. Past that check a primitive that cannot set up its context has run out of
// memory, and says so as `new` does (std::bad_alloc).
#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "common/result.h"
#include "wireguard/secret.h"

namespace lark::wireguard {

using ByteView = std::span<const std::uint8_t>;

// Whether every primitive below can be fetched and set up in this process, as OpenSSL is
// configured here; the error names the missing ones. A tunnel checks it once, before its first
// handshake.
Status check_crypto_available();

// HASH(parts...): BLAKE2s-256 over the concatenation of the parts.
Hash32 blake2s_hash(std::initializer_list<ByteView> parts);

// MAC(key, data): keyed BLAKE2s with a 16-byte result; the key is 1 to 32 bytes.
Mac16 blake2s_mac(ByteView key, ByteView data);

// HMAC(key, parts...) with BLAKE2s-256 as the hash.
Key32 hmac_blake2s(ByteView key, std::initializer_list<ByteView> parts);

// KDF_n(key, input): fills 1 to 3 outputs, in order.
void kdf(ByteView key, ByteView input, std::initializer_list<Key32*> outputs);

// Fresh random private key material from the system's generator.
Key32 random_private_key();
void random_bytes(std::span<std::uint8_t> bytes);

// The X25519 public key of a private key (clamped as X25519 requires). Empty only when the library
// cannot work.
std::optional<PublicKey> x25519_public_key(const Key32& private_key);

// DH(private, public); empty when the result is all zero (a low-order public key) or the library
// fails.
std::optional<Key32> x25519(const Key32& private_key, const PublicKey& public_key);

inline constexpr std::size_t aead_tag_size = 16;

using Nonce12 = std::array<std::uint8_t, 12>;

// ChaCha20-Poly1305 (RFC 8439) with a full 12-byte nonce.
bool chacha20_poly1305_seal(const Key32& key, const Nonce12& nonce, ByteView plaintext, ByteView aad,
                            std::span<std::uint8_t> out);
bool chacha20_poly1305_open(const Key32& key, const Nonce12& nonce, ByteView ciphertext, ByteView aad,
                            std::span<std::uint8_t> out);

// ChaCha20-Poly1305 with the nonce 4 zero bytes followed by the counter in little-endian order.
// `out` must hold plaintext + 16 bytes (seal) or ciphertext - 16 bytes (open). Open fails on a
// wrong tag; nothing of the output may be used then.
bool aead_seal(const Key32& key, std::uint64_t counter, ByteView plaintext, ByteView aad, std::span<std::uint8_t> out);
bool aead_open(const Key32& key, std::uint64_t counter, ByteView ciphertext, ByteView aad, std::span<std::uint8_t> out);

// Constant-time equality of two byte sequences of the same length.
bool equal_in_constant_time(ByteView a, ByteView b);

// One direction of a transport session: ChaCha20-Poly1305 keyed once, nonce set per packet.
class TransportCipher {
public:
    TransportCipher(const Key32& key, bool sealing);
    ~TransportCipher();
    TransportCipher(const TransportCipher&) = delete;
    TransportCipher& operator=(const TransportCipher&) = delete;

    // As aead_seal / aead_open with an empty AAD.
    bool seal(std::uint64_t counter, ByteView plaintext, std::span<std::uint8_t> out);
    bool open(std::uint64_t counter, ByteView ciphertext, std::span<std::uint8_t> out);

private:
    EVP_CIPHER_CTX* context_;
    bool sealing_;
};

}  // namespace lark::wireguard
