#pragma once
// The four message kinds on the wire: their type numbers, sizes and field offsets. Integers in
// messages are little-endian.
#include <cstddef>
#include <cstdint>
#include <span>

namespace lark::wireguard {

enum class MessageType : std::uint32_t {
    handshake_initiation = 1,
    handshake_response = 2,
    cookie_reply = 3,
    transport_data = 4,
};

namespace initiation_layout {
inline constexpr std::size_t sender = 4;
inline constexpr std::size_t ephemeral = 8;
inline constexpr std::size_t encrypted_static = 40;     // 32 + 16
inline constexpr std::size_t encrypted_timestamp = 88;  // 12 + 16
inline constexpr std::size_t mac1 = 116;
inline constexpr std::size_t mac2 = 132;
inline constexpr std::size_t size = 148;
}  // namespace initiation_layout

namespace response_layout {
inline constexpr std::size_t sender = 4;
inline constexpr std::size_t receiver = 8;
inline constexpr std::size_t ephemeral = 12;
inline constexpr std::size_t encrypted_nothing = 44;  // 0 + 16
inline constexpr std::size_t mac1 = 60;
inline constexpr std::size_t mac2 = 76;
inline constexpr std::size_t size = 92;
}  // namespace response_layout

namespace cookie_reply_layout {
inline constexpr std::size_t receiver = 4;
inline constexpr std::size_t nonce = 8;
inline constexpr std::size_t encrypted_cookie = 32;  // 16 + 16
inline constexpr std::size_t size = 64;
}  // namespace cookie_reply_layout

namespace transport_layout {
inline constexpr std::size_t receiver = 4;
inline constexpr std::size_t counter = 8;
inline constexpr std::size_t packet = 16;
inline constexpr std::size_t min_size = 32;  // header and the tag of an empty packet
}  // namespace transport_layout

inline std::uint32_t load_le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

inline std::uint64_t load_le64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint64_t{load_le32(bytes, at)} | std::uint64_t{load_le32(bytes, at + 4)} << 32;
}

inline void store_le32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void store_le64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value) {
    store_le32(bytes, at, static_cast<std::uint32_t>(value));
    store_le32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// The first four bytes: the type and three reserved zero bytes. A message with other reserved
// bytes has no known type.
inline std::uint32_t message_type(std::span<const std::uint8_t> bytes) { return load_le32(bytes, 0); }

inline void store_message_type(std::span<std::uint8_t> bytes, MessageType type) {
    store_le32(bytes, 0, static_cast<std::uint32_t>(type));
}

}  // namespace lark::wireguard
