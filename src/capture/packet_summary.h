#pragma once
// One IPv4 or IPv6 packet as the page receives it. Texts are held inline so a summary costs no
// allocation on the capture path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/ip_address.h"

namespace lark {

template <std::size_t Capacity>
struct InlineText {
    std::array<char, Capacity> chars{};
    std::uint8_t size = 0;

    std::string_view view() const { return {chars.data(), size}; }
    friend bool operator==(const InlineText& a, const InlineText& b) { return a.view() == b.view(); }
};

struct PacketSummary {
    std::uint64_t id = 0;  // 1 for the first IP packet of a capture or file
    double time = 0;       // seconds since 1970-01-01 UTC
    InlineText<max_ip_text_length> src;
    InlineText<max_ip_text_length> dst;
    std::optional<std::uint16_t> src_port;  // TCP and UDP only
    std::optional<std::uint16_t> dst_port;
    std::string_view protocol;  // one of the fixed protocol names
    std::uint32_t length = 0;   // on the wire
    InlineText<64> head;        // hex of the first 32 payload bytes of TCP or UDP

    friend bool operator==(const PacketSummary&, const PacketSummary&) = default;
};

}  // namespace lark
