#include "wireguard/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <new>

namespace lark::wireguard {
namespace {

// The primitives below are present in every OpenSSL 3 build with its default provider; when one
// cannot be set up the library cannot work at all.
[[noreturn]] void library_failure() { throw std::bad_alloc(); }

int as_int(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) library_failure();
    return static_cast<int>(size);
}

class MacContext {
public:
    explicit MacContext(const char* algorithm) {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, algorithm, nullptr);
        if (!mac) library_failure();
        context_ = EVP_MAC_CTX_new(mac);
        EVP_MAC_free(mac);
        if (!context_) library_failure();
    }
    ~MacContext() { EVP_MAC_CTX_free(context_); }
    MacContext(const MacContext&) = delete;
    MacContext& operator=(const MacContext&) = delete;
    EVP_MAC_CTX* get() { return context_; }

private:
    EVP_MAC_CTX* context_ = nullptr;
};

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

EVP_CIPHER_CTX* new_chacha_context(bool sealing) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context) library_failure();
    if (EVP_CipherInit_ex(context, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr, sealing ? 1 : 0) != 1) {
        EVP_CIPHER_CTX_free(context);
        library_failure();
    }
    return context;
}

bool one_shot_aead(bool sealing, const Key32& key, const Nonce12& nonce, ByteView input, ByteView aad,
                   std::span<std::uint8_t> out) {
    EVP_CIPHER_CTX* context = new_chacha_context(sealing);
    const bool done = cipher_run(context, sealing, key.data(), nonce, input, aad, out);
    EVP_CIPHER_CTX_free(context);
    return done;
}

}  // namespace

Hash32 blake2s_hash(std::initializer_list<ByteView> parts) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, EVP_blake2s256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        library_failure();
    }
    for (ByteView part : parts)
        if (!part.empty()) EVP_DigestUpdate(context, part.data(), part.size());
    Hash32 digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    return digest;
}

Mac16 blake2s_mac(ByteView key, ByteView data) {
    MacContext mac("BLAKE2SMAC");
    std::size_t size = 16;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(mac.get(), key.data(), key.size(), params) != 1) library_failure();
    if (!data.empty()) EVP_MAC_update(mac.get(), data.data(), data.size());
    Mac16 result{};
    std::size_t length = 0;
    if (EVP_MAC_final(mac.get(), result.data(), &length, result.size()) != 1 || length != result.size())
        library_failure();
    return result;
}

Key32 hmac_blake2s(ByteView key, std::initializer_list<ByteView> parts) {
    MacContext mac("HMAC");
    char digest[] = "BLAKE2S-256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(mac.get(), key.data(), key.size(), params) != 1) library_failure();
    for (ByteView part : parts)
        if (!part.empty()) EVP_MAC_update(mac.get(), part.data(), part.size());
    Key32 result;
    std::size_t length = 0;
    if (EVP_MAC_final(mac.get(), result.data(), &length, result.size()) != 1 || length != result.size())
        library_failure();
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

void random_bytes(std::span<std::uint8_t> bytes) {
    if (RAND_bytes(bytes.data(), as_int(bytes.size())) != 1) library_failure();
}

Key32 random_private_key() {
    Key32 key;
    if (RAND_priv_bytes(key.data(), as_int(key.size())) != 1) library_failure();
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

TransportCipher::TransportCipher(const Key32& key, bool sealing)
    : context_(new_chacha_context(sealing)), sealing_(sealing) {
    if (EVP_CipherInit_ex(context_, nullptr, nullptr, key.data(), nullptr, sealing ? 1 : 0) != 1) {
        EVP_CIPHER_CTX_free(context_);
        library_failure();
    }
}

// Freeing the context also wipes the key schedule it holds.
TransportCipher::~TransportCipher() { EVP_CIPHER_CTX_free(context_); }

bool TransportCipher::seal(std::uint64_t counter, ByteView plaintext, std::span<std::uint8_t> out) {
    return sealing_ && cipher_run(context_, true, nullptr, counter_nonce(counter), plaintext, {}, out);
}

bool TransportCipher::open(std::uint64_t counter, ByteView ciphertext, std::span<std::uint8_t> out) {
    return !sealing_ && cipher_run(context_, false, nullptr, counter_nonce(counter), ciphertext, {}, out);
}

}  // namespace lark::wireguard
