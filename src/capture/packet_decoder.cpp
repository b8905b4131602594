#include "capture/packet_decoder.h"

#include <algorithm>
#include <string_view>

namespace lark {
namespace {

constexpr std::size_t ethernet_header_size = 14;
constexpr std::size_t vlan_tag_size = 4;
constexpr int max_vlan_tags = 2;
constexpr std::size_t ipv4_min_header_size = 20;
constexpr std::size_t ipv6_header_size = 40;
constexpr std::size_t head_bytes = 32;

constexpr std::uint16_t ethertype_ipv4 = 0x0800;
constexpr std::uint16_t ethertype_ipv6 = 0x86DD;

constexpr std::uint8_t protocol_hop_by_hop = 0;
constexpr std::uint8_t protocol_icmp = 1;
constexpr std::uint8_t protocol_igmp = 2;
constexpr std::uint8_t protocol_tcp = 6;
constexpr std::uint8_t protocol_udp = 17;
constexpr std::uint8_t protocol_routing = 43;
constexpr std::uint8_t protocol_fragment = 44;
constexpr std::uint8_t protocol_gre = 47;
constexpr std::uint8_t protocol_esp = 50;
constexpr std::uint8_t protocol_ah = 51;
constexpr std::uint8_t protocol_icmpv6 = 58;
constexpr std::uint8_t protocol_destination_options = 60;

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

bool is_vlan_tag(std::uint16_t type) { return type == 0x8100 || type == 0x88A8 || type == 0x9100; }

// The IP packet's payload and what the network layer says about it.
struct NetworkLayer {
    std::span<const std::uint8_t> payload;
    std::uint8_t protocol = 0;
    bool fragment = false;
    bool incomplete = false;
    bool ipv6 = false;
};

// Skips one authentication header at the start of `payload`; false when it is cut off.
bool skip_authentication_header(std::span<const std::uint8_t>& payload, std::uint8_t& protocol) {
    if (payload.size() < 2) return false;
    const std::size_t length = (std::size_t{payload[1]} + 2) * 4;
    if (length > payload.size()) return false;
    protocol = payload[0];
    payload = payload.subspan(length);
    return true;
}

template <std::size_t Capacity>
void set_address(InlineText<Capacity>& text, std::span<const std::uint8_t> address) {
    if (address.size() == 4)
        text.size = static_cast<std::uint8_t>(write_ipv4_text(address.first<4>(), text.chars.data()));
    else text.size = static_cast<std::uint8_t>(write_ipv6_text(address.first<16>(), text.chars.data()));
}

std::optional<NetworkLayer> read_ipv4(std::span<const std::uint8_t> packet, PacketSummary& summary) {
    if (packet.size() < ipv4_min_header_size || (packet[0] >> 4) != 4) return std::nullopt;
    const std::size_t header_size = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
    if (header_size < ipv4_min_header_size || header_size > packet.size()) return std::nullopt;

    NetworkLayer layer;
    const std::size_t total_length = read16(packet, 2);
    std::size_t end = packet.size();
    if (total_length >= header_size) {
        if (total_length > packet.size()) layer.incomplete = true;
        else end = total_length;
    }
    layer.payload = packet.subspan(header_size, end - header_size);
    layer.protocol = packet[9];
    const std::uint16_t fragment_field = read16(packet, 6);
    const bool more_fragments = (fragment_field & 0x2000) != 0;
    const std::uint16_t fragment_offset = fragment_field & 0x1FFF;
    layer.fragment = more_fragments || fragment_offset != 0;
    // A later fragment carries no headers of its own, only the rest of the datagram.
    if (fragment_offset == 0)
        while (layer.protocol == protocol_ah && skip_authentication_header(layer.payload, layer.protocol)) {}
    set_address(summary.src, packet.subspan(12, 4));
    set_address(summary.dst, packet.subspan(16, 4));
    return layer;
}

std::optional<NetworkLayer> read_ipv6(std::span<const std::uint8_t> packet, PacketSummary& summary) {
    if (packet.size() < ipv6_header_size || (packet[0] >> 4) != 6) return std::nullopt;
    NetworkLayer layer;
    layer.ipv6 = true;
    const std::size_t claimed = ipv6_header_size + read16(packet, 4);
    std::size_t end = packet.size();
    if (claimed > packet.size()) layer.incomplete = true;
    else end = claimed;
    layer.payload = packet.subspan(ipv6_header_size, end - ipv6_header_size);
    layer.protocol = packet[6];

    for (;;) {
        std::span<const std::uint8_t>& rest = layer.payload;
        const std::uint8_t header = layer.protocol;
        if (header == protocol_hop_by_hop || header == protocol_routing || header == protocol_destination_options) {
            if (rest.size() < 2) break;
            const std::size_t length = (std::size_t{rest[1]} + 1) * 8;
            if (length > rest.size()) break;
            layer.protocol = rest[0];
            rest = rest.subspan(length);
        } else if (header == protocol_fragment) {
            if (rest.size() < 8) break;
            const std::uint16_t field = read16(rest, 2);
            const std::uint16_t offset = field >> 3;
            layer.fragment = layer.fragment || offset != 0 || (field & 1) != 0;
            layer.protocol = rest[0];
            rest = rest.subspan(8);
            if (offset != 0) break;  // a later fragment: what follows is data, not headers
        } else if (header == protocol_ah) {
            if (!skip_authentication_header(rest, layer.protocol)) break;
        } else {
            break;
        }
    }
    set_address(summary.src, packet.subspan(8, 16));
    set_address(summary.dst, packet.subspan(24, 16));
    return layer;
}

void set_head(InlineText<64>& head, std::span<const std::uint8_t> payload) {
    constexpr char digits[] = "0123456789abcdef";
    const std::size_t count = std::min(payload.size(), head_bytes);
    for (std::size_t i = 0; i < count; ++i) {
        head.chars[2 * i] = digits[payload[i] >> 4];
        head.chars[2 * i + 1] = digits[payload[i] & 0x0F];
    }
    head.size = static_cast<std::uint8_t>(2 * count);
}

// Fills protocol, ports and head from the transport header; false when there is none to read.
bool read_transport(const NetworkLayer& layer, PacketSummary& summary) {
    if (layer.fragment) return false;
    const std::span<const std::uint8_t> segment = layer.payload;
    switch (layer.protocol) {
        case protocol_tcp: {
            if (segment.size() < 20) return false;
            const std::size_t data_offset = static_cast<std::size_t>(segment[12] >> 4) * 4;
            if (data_offset < 20 || data_offset > segment.size()) return false;
            summary.protocol = "TCP";
            summary.src_port = read16(segment, 0);
            summary.dst_port = read16(segment, 2);
            set_head(summary.head, segment.subspan(data_offset));
            return true;
        }
        case protocol_udp: {
            if (segment.size() < 8) return false;
            std::size_t end = read16(segment, 4);
            if (end < 8 || end > segment.size()) end = segment.size();
            summary.protocol = "UDP";
            summary.src_port = read16(segment, 0);
            summary.dst_port = read16(segment, 2);
            set_head(summary.head, segment.subspan(8, end - 8));
            return true;
        }
        case protocol_icmp:
            if (segment.size() < 8) return false;
            summary.protocol = "ICMP";
            return true;
        case protocol_icmpv6:
            if (segment.size() < 8) return false;
            summary.protocol = "ICMPv6";
            return true;
        default: return false;
    }
}

std::string_view protocol_name_without_transport(const NetworkLayer& layer) {
    switch (layer.protocol) {
        case protocol_igmp: return "IGMP";
        case protocol_gre: return "GRE";
        case protocol_esp: return "ESP";
        case protocol_ah: return "AH";
        default: return layer.ipv6 ? "IPv6" : "IPv4";
    }
}

}  // namespace

std::optional<DecodedPacket> decode_packet_summary(std::span<const std::uint8_t> frame, std::uint32_t captured_length,
                                                   std::uint32_t wire_length, double time) {
    frame = frame.first(std::min<std::size_t>(frame.size(), captured_length));
    if (frame.size() < ethernet_header_size) return std::nullopt;
    std::size_t offset = ethernet_header_size;
    std::uint16_t type = read16(frame, 12);
    for (int tags = 0; tags < max_vlan_tags && is_vlan_tag(type); ++tags) {
        if (frame.size() < offset + vlan_tag_size) return std::nullopt;
        type = read16(frame, offset + 2);
        offset += vlan_tag_size;
    }

    DecodedPacket decoded;
    PacketSummary& summary = decoded.summary;
    std::optional<NetworkLayer> layer;
    if (type == ethertype_ipv4) layer = read_ipv4(frame.subspan(offset), summary);
    else if (type == ethertype_ipv6) layer = read_ipv6(frame.subspan(offset), summary);
    if (!layer) return std::nullopt;

    if (!read_transport(*layer, summary)) summary.protocol = protocol_name_without_transport(*layer);
    summary.time = time;
    summary.length = wire_length;
    decoded.incomplete = layer->incomplete;
    return decoded;
}

}  // namespace lark
