#include "wireguard/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lark::wireguard {
namespace {

// A context that cannot be allocated. check_crypto_available() has found every algorithm when a
// tunnel starts, so past it a set-up fails only where OpenSSL's allocation fails: reported as
// `new` reports it.
[[noreturn]] void out_of_memory() { throw std::bad_alloc(); }

// OpenSSL counts bytes in an int; the protocol's messages and random draws are far shorter.
int as_int(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("too many bytes for OpenSSL");
    return static_cast<int>(size);
}

// The set-ups below give an empty context where OpenSSL lacks the algorithm or the memory: the
// primitives take that as out_of_memory(), the start-up check as a missing algorithm.
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct MacFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestFree>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacFree>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

DigestContext new_blake2s_digest() {
    DigestContext context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_blake2s256(), nullptr) != 1) context.reset();
    return context;
}

MacContext new_mac_context(const char* algorithm) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, algorithm, nullptr);
    MacContext context(mac ? EVP_MAC_CTX_new(mac) : nullptr);
    EVP_MAC_free(mac);
    return context;
}

// Keyed BLAKE2s with a 16-byte result, keyed and ready for data.
MacContext new_blake2s_mac(ByteView key) {
    MacContext mac = new_mac_context("BLAKE2SMAC");
    std::size_t size = 16;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
    if (mac && EVP_MAC_init(mac.get(), key.data(), key.size(), params) != 1) mac.reset();
    return mac;
}

// HMAC over BLAKE2s-256, keyed and ready for data.
MacContext new_hmac_blake2s(ByteView key) {
    MacContext mac = new_mac_context("HMAC");
    char digest[] = "BLAKE2S-256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (mac && EVP_MAC_init(mac.get(), key.data(), key.size(), params) != 1) mac.reset();
    return mac;
}

// A ChaCha20-Poly1305 context for one direction, without key or nonce yet.
CipherContext new_chacha_context(bool sealing) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (context &&
        EVP_CipherInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr, sealing ? 1 : 0) != 1)
        context.reset();
    return context;
}

// Finishing a MAC that was set up does not fail; a result of another size would be a fault of ours.
void finish_mac(EVP_MAC_CTX* mac, std::span<std::uint8_t> result) {
    std::size_t length = 0;
    if (EVP_MAC_final(mac, result.data(), &length, result.size()) != 1 || length != result.size())
        throw std::logic_error("a MAC of an unexpected size");
}

Nonce12 counter_nonce(std::uint64_t counter) {
    Nonce12 nonce{};
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    return nonce;
}

// One AEAD operation on a context set up for ChaCha20-Poly1305; a null key keeps the context's key.
bool cipher_run(EVP_CIPHER_CTX* context, bool sealing, const std::uint8_t* key, const Nonce12& nonce, ByteView input,
                ByteView aad, std::span<std::uint8_t> out) {
    if (!sealing && input.size() < aead_tag_size) return false;
    const std::size_t body = sealing ? input.size() : input.size() - aead_tag_size;
    if (out.size() < (sealing ? body + aead_tag_size : body)) return false;
    if (EVP_CipherInit_ex(context, nullptr, nullptr, key, nonce.data(), sealing ? 1 : 0) != 1) return false;
    int length = 0;
    if (!aad.empty() && EVP_CipherUpdate(context, nullptr, &length, aad.data(), as_int(aad.size())) != 1) return false;
    if (!sealing) {
        if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, aead_tag_size,
                                const_cast<std::uint8_t*>(input.data() + body)) != 1)
            return false;
    }
    if (body > 0 && EVP_CipherUpdate(context, out.data(), &length, input.data(), as_int(body)) != 1) return false;
    int final_length = 0;
    if (EVP_CipherFinal_ex(context, out.data() + body, &final_length) != 1) return false;
    if (sealing && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, aead_tag_size, out.data() + body) != 1)
        return false;
    return true;
}

bool one_shot_aead(bool sealing, const Key32& key, const Nonce12& nonce, ByteView input, ByteView aad,
                   std::span<std::uint8_t> out) {
    const CipherContext context = new_chacha_context(sealing);
    if (!context) out_of_memory();
    return cipher_run(context.get(), sealing, key.data(), nonce, input, aad, out);
}

}  // namespace

Hash32 blake2s_hash(std::initializer_list<ByteView> parts) {
    const DigestContext context = new_blake2s_digest();
    if (!context) out_of_memory();
    for (ByteView part : parts)
        if (!part.empty()) EVP_DigestUpdate(context.get(), part.data(), part.size());
    Hash32 digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return digest;
}

Mac16 blake2s_mac(ByteView key, ByteView data) {
    const MacContext mac = new_blake2s_mac(key);
    if (!mac) out_of_memory();
    if (!data.empty()) EVP_MAC_update(mac.get(), data.data(), data.size());
    Mac16 result{};
    finish_mac(mac.get(), result);
    return result;
}

Key32 hmac_blake2s(ByteView key, std::initializer_list<ByteView> parts) {
    const MacContext mac = new_hmac_blake2s(key);
    if (!mac) out_of_memory();
    for (ByteView part : parts)
        if (!part.empty()) EVP_MAC_update(mac.get(), part.data(), part.size());
    Key32 result;
    finish_mac(mac.get(), result.span());
    return result;
}

void kdf(ByteView key, ByteView input, std::initializer_list<Key32*> outputs) {
    const Key32 pseudo_random_key = hmac_blake2s(key, {input});
    Key32 previous;
    std::uint8_t counter = 1;
    for (Key32* output : outputs) {
        const std::uint8_t counter_byte[] = {counter};
        previous = counter == 1 ? hmac_blake2s(pseudo_random_key.span(), {ByteView(counter_byte)})
                                : hmac_blake2s(pseudo_random_key.span(), {previous.span(), ByteView(counter_byte)});
        *output = previous;
        ++counter;
    }
}

// OpenSSL's generators are per thread, seeded from the kernel's getrandom, which does not fail once
// the system is up: past the start-up check's draws, a draw fails only where a thread's generator
// cannot be allocated.
void random_bytes(std::span<std::uint8_t> bytes) {
    if (RAND_bytes(bytes.data(), as_int(bytes.size())) != 1) out_of_memory();
}

Key32 random_private_key() {
    Key32 key;
    if (RAND_priv_bytes(key.data(), as_int(key.size())) != 1) out_of_memory();
    return key;
}

std::optional<PublicKey> x25519_public_key(const Key32& private_key) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size());
    if (!key) return std::nullopt;
    PublicKey public_key{};
    std::size_t length = public_key.size();
    const bool done = EVP_PKEY_get_raw_public_key(key, public_key.data(), &length) == 1 && length == public_key.size();
    EVP_PKEY_free(key);
    if (!done) return std::nullopt;
    return public_key;
}

std::optional<Key32> x25519(const Key32& private_key, const PublicKey& public_key) {
    EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size());
    EVP_PKEY* other = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, public_key.data(), public_key.size());
    EVP_PKEY_CTX* context = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
    Key32 shared;
    std::size_t length = shared.size();
    // OpenSSL refuses an all-zero shared secret, which is what a low-order public key gives.
    const bool done = own && other && context && EVP_PKEY_derive_init(context) == 1 &&
                      EVP_PKEY_derive_set_peer(context, other) == 1 &&
                      EVP_PKEY_derive(context, shared.data(), &length) == 1 && length == shared.size();
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(other);
    EVP_PKEY_free(own);
    if (!done) return std::nullopt;
    return shared;
}

bool chacha20_poly1305_seal(const Key32& key, const Nonce12& nonce, ByteView plaintext, ByteView aad,
                            std::span<std::uint8_t> out) {
    return one_shot_aead(true, key, nonce, plaintext, aad, out);
}

bool chacha20_poly1305_open(const Key32& key, const Nonce12& nonce, ByteView ciphertext, ByteView aad,
                            std::span<std::uint8_t> out) {
    return one_shot_aead(false, key, nonce, ciphertext, aad, out);
}

bool aead_seal(const Key32& key, std::uint64_t counter, ByteView plaintext, ByteView aad, std::span<std::uint8_t> out) {
    return one_shot_aead(true, key, counter_nonce(counter), plaintext, aad, out);
}

bool aead_open(const Key32& key, std::uint64_t counter, ByteView ciphertext, ByteView aad,
               std::span<std::uint8_t> out) {
    return one_shot_aead(false, key, counter_nonce(counter), ciphertext, aad, out);
}

bool equal_in_constant_time(ByteView a, ByteView b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

TransportCipher::TransportCipher(const Key32& key, bool sealing) : context_(nullptr), sealing_(sealing) {
    CipherContext context = new_chacha_context(sealing);
    if (!context || EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nullptr, sealing ? 1 : 0) != 1)
        out_of_memory();
    context_ = context.release();
}

// Freeing the context also wipes the key schedule it holds.
TransportCipher::~TransportCipher() { EVP_CIPHER_CTX_free(context_); }

bool TransportCipher::seal(std::uint64_t counter, ByteView plaintext, std::span<std::uint8_t> out) {
    return sealing_ && cipher_run(context_, true, nullptr, counter_nonce(counter), plaintext, {}, out);
}

bool TransportCipher::open(std::uint64_t counter, ByteView ciphertext, std::span<std::uint8_t> out) {
    return !sealing_ && cipher_run(context_, false, nullptr, counter_nonce(counter), ciphertext, {}, out);
}

// Each primitive set up once, as the primitives above set it up: where OpenSSL lacks the algorithm
// the set-up comes back empty.
Status check_crypto_available() {
    std::vector<std::string_view> missing;
    const std::array<std::uint8_t, 32> key_bytes{9};
    const Key32 key{std::span<const std::uint8_t, 32>(key_bytes)};
    if (!new_blake2s_digest()) missing.emplace_back("BLAKE2s-256");
    if (!new_blake2s_mac(key.span())) missing.emplace_back("keyed BLAKE2s");
    if (!new_hmac_blake2s(key.span())) missing.emplace_back("HMAC-BLAKE2s");
    if (!new_chacha_context(true) || !new_chacha_context(false)) missing.emplace_back("ChaCha20-Poly1305");
    const auto public_key = x25519_public_key(key);
    if (!public_key || !x25519(key, *public_key)) missing.emplace_back("X25519");
    Key32 drawn;
    if (RAND_bytes(drawn.data(), as_int(drawn.size())) != 1 || RAND_priv_bytes(drawn.data(), as_int(drawn.size())) != 1)
        missing.emplace_back("random number generation");
    if (missing.empty()) return {};
    std::string names;
    for (std::string_view name : missing) names += (names.empty() ? "" : ", ") + std::string(name);
    return fail("OpenSSL lacks algorithms the tunnel needs (" + names +
                "). Check that the OpenSSL configuration loads the default provider.");
}

}  // namespace lark::wireguard
