#pragma once
// SHA-256 over bytes that may arrive in pieces, and the lower-case hexadecimal form of digests.
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lark {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes);
    // Ends the computation; the object must not be updated afterwards.
    Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

Sha256Digest sha256(std::string_view bytes);

// Each byte as two lower-case hexadecimal digits, in order.
std::string hex_digest(std::span<const unsigned char> bytes);

// hex_digest of the SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// hex_digest of the SHA-256 of what is left to read from a file descriptor. The error is the
// system's error text.
Result<std::string> sha256_hex_of_file(int fd);

}  // namespace lark
