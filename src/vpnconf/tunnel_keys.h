#pragma once
// Tunnel keys: their 32 bytes and the public key of a private key.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lark {

// 32 key bytes that are wiped when they go out of scope.
class KeyBytes {
public:
    KeyBytes() = default;
    ~KeyBytes();
    KeyBytes(const KeyBytes& other) = default;
    KeyBytes& operator=(const KeyBytes& other) = default;
    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return 32; }

private:
    std::array<unsigned char, 32> bytes_{};
};

// The trimmed key text decoded as strict standard base64: "A key in the tunnel file is not
// valid." when it does not decode, "A key in the tunnel file is not 32 bytes." for another length.
Result<KeyBytes> decode_key(std::string_view text);

// The X25519 public key of a private key, as 44 characters of standard base64; nothing when the
// private key does not decode.
std::optional<std::string> public_key_from_private(std::string_view private_key);

}  // namespace lark
