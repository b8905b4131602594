#pragma once
// Key material that is wiped from memory when it is dropped.
#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lark::wireguard {

template <std::size_t N>
class Secret {
public:
    Secret() = default;
    explicit Secret(std::span<const std::uint8_t, N> bytes) {
        for (std::size_t i = 0; i < N; ++i) bytes_[i] = bytes[i];
    }
    Secret(const Secret&) = default;
    Secret& operator=(const Secret&) = default;
    ~Secret() { wipe(); }

    void wipe() { OPENSSL_cleanse(bytes_.data(), N); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return N; }
    std::span<std::uint8_t, N> span() { return bytes_; }
    std::span<const std::uint8_t, N> span() const { return bytes_; }

private:
    std::array<std::uint8_t, N> bytes_{};
};

using Key32 = Secret<32>;
using PublicKey = std::array<std::uint8_t, 32>;
using Mac16 = std::array<std::uint8_t, 16>;
using Hash32 = std::array<std::uint8_t, 32>;

}  // namespace lark::wireguard
