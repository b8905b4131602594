#pragma once
// Hand-made Ethernet frames for the capture tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace lark::testing {

using Bytes = std::vector<std::uint8_t>;

struct Ipv4Options {
    std::uint8_t protocol = 17;
    std::uint16_t fragment_field = 0;  // flags and offset
    int total_length_delta = 0;        // added to the true total length
    std::uint8_t header_words = 5;
};

Bytes ipv4_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
Bytes ipv6_address(const std::string& text);

Bytes ethernet(std::uint16_t type, const Bytes& payload, std::initializer_list<std::uint16_t> vlan_tags = {});
Bytes ipv4(const Bytes& src, const Bytes& dst, const Bytes& payload, Ipv4Options options = {});
Bytes ipv6(const Bytes& src, const Bytes& dst, std::uint8_t next_header, const Bytes& payload, int length_delta = 0);
Bytes udp(std::uint16_t src_port, std::uint16_t dst_port, const Bytes& payload);
Bytes tcp(std::uint16_t src_port, std::uint16_t dst_port, const Bytes& payload, std::uint8_t header_words = 5);
Bytes icmp_echo(const Bytes& payload = {});
Bytes filled(std::size_t count, std::uint8_t first = 0);
Bytes concat(std::initializer_list<Bytes> parts);

// Common frames.
Bytes udp4_frame(std::uint16_t src_port, std::uint16_t dst_port, const Bytes& payload);
Bytes arp_frame();

}  // namespace lark::testing
