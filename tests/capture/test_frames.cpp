#include "capture/test_frames.h"

#include <arpa/inet.h>

namespace lark::testing {
namespace {

void put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

Bytes ipv4_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {a, b, c, d}; }

Bytes ipv6_address(const std::string& text) {
    Bytes address(16);
    inet_pton(AF_INET6, text.c_str(), address.data());
    return address;
}

Bytes ethernet(std::uint16_t type, const Bytes& payload, std::initializer_list<std::uint16_t> vlan_tags) {
    Bytes frame = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01};
    for (std::uint16_t tag : vlan_tags) {
        put16(frame, tag);
        put16(frame, 0x0064);  // VLAN 100
    }
    put16(frame, type);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Bytes ipv4(const Bytes& src, const Bytes& dst, const Bytes& payload, Ipv4Options options) {
    const std::size_t header = std::size_t{options.header_words} * 4;
    Bytes packet;
    packet.push_back(static_cast<std::uint8_t>(0x40 | (options.header_words & 0x0F)));
    packet.push_back(0);
    put16(packet, static_cast<std::uint16_t>(static_cast<int>(header + payload.size()) + options.total_length_delta));
    put16(packet, 0x1234);
    put16(packet, options.fragment_field);
    packet.push_back(64);
    packet.push_back(options.protocol);
    put16(packet, 0);
    packet.insert(packet.end(), src.begin(), src.end());
    packet.insert(packet.end(), dst.begin(), dst.end());
    packet.resize(header, 0);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes ipv6(const Bytes& src, const Bytes& dst, std::uint8_t next_header, const Bytes& payload, int length_delta) {
    Bytes packet = {0x60, 0, 0, 0};
    put16(packet, static_cast<std::uint16_t>(static_cast<int>(payload.size()) + length_delta));
    packet.push_back(next_header);
    packet.push_back(64);
    packet.insert(packet.end(), src.begin(), src.end());
    packet.insert(packet.end(), dst.begin(), dst.end());
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes udp(std::uint16_t src_port, std::uint16_t dst_port, const Bytes& payload) {
    Bytes segment;
    put16(segment, src_port);
    put16(segment, dst_port);
    put16(segment, static_cast<std::uint16_t>(8 + payload.size()));
    put16(segment, 0);
    segment.insert(segment.end(), payload.begin(), payload.end());
    return segment;
}

Bytes tcp(std::uint16_t src_port, std::uint16_t dst_port, const Bytes& payload, std::uint8_t header_words) {
    Bytes segment;
    put16(segment, src_port);
    put16(segment, dst_port);
    segment.insert(segment.end(), {0, 0, 0, 1, 0, 0, 0, 0});
    segment.push_back(static_cast<std::uint8_t>(header_words << 4));
    segment.push_back(0x18);
    put16(segment, 512);
    put16(segment, 0);
    put16(segment, 0);
    segment.resize(std::size_t{header_words} * 4, 0);
    segment.insert(segment.end(), payload.begin(), payload.end());
    return segment;
}

Bytes icmp_echo(const Bytes& payload) {
    Bytes message = {8, 0, 0, 0, 0, 1, 0, 1};
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

Bytes filled(std::size_t count, std::uint8_t first) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes udp4_frame(std::uint16_t src_port, std::uint16_t dst_port, const Bytes& payload) {
    return ethernet(
        0x0800, ipv4(ipv4_address(192, 168, 1, 10), ipv4_address(192, 168, 1, 1), udp(src_port, dst_port, payload)));
}

Bytes arp_frame() { return ethernet(0x0806, filled(28)); }

}  // namespace lark::testing
