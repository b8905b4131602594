#include "wireguard/xchacha.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace lark::wireguard {
namespace {

std::uint32_t rotate_left(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

void quarter_round(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
    x[a] += x[b];
    x[d] = rotate_left(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = rotate_left(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = rotate_left(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = rotate_left(x[b] ^ x[c], 7);
}

std::uint32_t load_le32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// The nonce for the subkey: 4 zero bytes and the last 8 bytes of the long nonce.
Nonce12 short_nonce(const XNonce& nonce) {
    Nonce12 result{};
    std::copy(nonce.begin() + 16, nonce.end(), result.begin() + 4);
    return result;
}

}  // namespace

Key32 hchacha20(const Key32& key, std::span<const std::uint8_t, 16> nonce) {
    std::array<std::uint32_t, 16> x{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 8; ++i) x[4 + i] = load_le32(key.data() + 4 * i);
    for (int i = 0; i < 4; ++i) x[12 + i] = load_le32(nonce.data() + 4 * i);
    for (int round = 0; round < 10; ++round) {
        quarter_round(x, 0, 4, 8, 12);
        quarter_round(x, 1, 5, 9, 13);
        quarter_round(x, 2, 6, 10, 14);
        quarter_round(x, 3, 7, 11, 15);
        quarter_round(x, 0, 5, 10, 15);
        quarter_round(x, 1, 6, 11, 12);
        quarter_round(x, 2, 7, 8, 13);
        quarter_round(x, 3, 4, 9, 14);
    }
    Key32 subkey;
    const int words[] = {0, 1, 2, 3, 12, 13, 14, 15};
    for (int i = 0; i < 8; ++i)
        for (int byte = 0; byte < 4; ++byte)
            subkey.data()[4 * i + byte] = static_cast<std::uint8_t>(x[words[i]] >> (8 * byte));
    OPENSSL_cleanse(x.data(), sizeof x);
    return subkey;
}

bool xaead_seal(const Key32& key, const XNonce& nonce, ByteView plaintext, ByteView aad, std::span<std::uint8_t> out) {
    const Key32 subkey = hchacha20(key, std::span<const std::uint8_t, 16>(nonce.data(), 16));
    return chacha20_poly1305_seal(subkey, short_nonce(nonce), plaintext, aad, out);
}

bool xaead_open(const Key32& key, const XNonce& nonce, ByteView ciphertext, ByteView aad, std::span<std::uint8_t> out) {
    const Key32 subkey = hchacha20(key, std::span<const std::uint8_t, 16>(nonce.data(), 16));
    return chacha20_poly1305_open(subkey, short_nonce(nonce), ciphertext, aad, out);
}

}  // namespace lark::wireguard
