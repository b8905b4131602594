#include "vpnconf/tunnel_keys.h"

#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "common/base64.h"
#include "common/utf8.h"

namespace lark {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// The decoded text wiped before its memory is released.
struct WipedText {
    std::vector<std::uint8_t> bytes;
    ~WipedText() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

KeyBytes::~KeyBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

Result<KeyBytes> decode_key(std::string_view text) {
    auto decoded = base64_decode_canonical(trim_white_space(text));
    if (!decoded) return fail("A key in the tunnel file is not valid.");
    const WipedText wiped{std::move(*decoded)};
    if (wiped.bytes.size() != KeyBytes::size()) return fail("A key in the tunnel file is not 32 bytes.");
    KeyBytes key;
    std::copy(wiped.bytes.begin(), wiped.bytes.end(), key.data());
    return key;
}

std::optional<std::string> public_key_from_private(std::string_view private_key) {
    const auto key = decode_key(private_key);
    if (!key) return std::nullopt;
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, key->data(), KeyBytes::size()));
    if (!pkey) return std::nullopt;
    unsigned char public_bytes[32];
    std::size_t length = sizeof public_bytes;
    if (EVP_PKEY_get_raw_public_key(pkey.get(), public_bytes, &length) != 1 || length != sizeof public_bytes)
        return std::nullopt;
    return base64_encode(public_bytes);
}

}  // namespace lark
