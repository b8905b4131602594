#pragma once
// XChaCha20-Poly1305, which cookie replies use: HChaCha20 turns the key and the first 16 bytes of
// the 24-byte nonce into a subkey for ChaCha20-Poly1305 with the last 8 nonce bytes.
#include <array>
#include <cstdint>
#include <span>

#include "wireguard/crypto.h"

namespace lark::wireguard {

using XNonce = std::array<std::uint8_t, 24>;

Key32 hchacha20(const Key32& key, std::span<const std::uint8_t, 16> nonce);

bool xaead_seal(const Key32& key, const XNonce& nonce, ByteView plaintext, ByteView aad, std::span<std::uint8_t> out);
bool xaead_open(const Key32& key, const XNonce& nonce, ByteView ciphertext, ByteView aad, std::span<std::uint8_t> out);

}  // namespace lark::wireguard
