#include "capture/decoder_cases.h"

namespace lark::testing {
namespace {

const Bytes v4a = ipv4_address(192, 168, 1, 10);
const Bytes v4b = ipv4_address(10, 0, 0, 1);
const Bytes v6a = ipv6_address("2001:db8::1");
const Bytes v6b = ipv6_address("fe80::1:0:0:2");

Bytes authentication_header(std::uint8_t next, std::uint8_t length_field = 4) {
    Bytes header = {next, length_field, 0, 0};
    header.resize((std::size_t{length_field} + 2) * 4, 0xAA);
    return header;
}

Bytes ipv6_option_header(std::uint8_t next, std::uint8_t length_field = 0) {
    Bytes header = {next, length_field};
    header.resize((std::size_t{length_field} + 1) * 8, 0);
    return header;
}

Bytes fragment_header(std::uint8_t next, std::uint16_t offset, bool more) {
    const auto field = static_cast<std::uint16_t>((offset << 3) | (more ? 1 : 0));
    return {next, 0, static_cast<std::uint8_t>(field >> 8), static_cast<std::uint8_t>(field), 0, 0, 0, 7};
}

}  // namespace

std::string hex_text(const Bytes& bytes, std::size_t limit) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::vector<DecoderCase> decoder_cases() {
    const Bytes hundred = filled(100);
    const Bytes udp_frame = ethernet(0x0800, ipv4(v4a, v4b, udp(5353, 53, hundred)));
    return {
        {"udp with 100 payload bytes", udp_frame, "UDP", 5353, 53, hex_text(hundred), false, "192.168.1.10",
         "10.0.0.1"},
        {"tcp without payload", ethernet(0x0800, ipv4(v4a, v4b, tcp(443, 50000, {}), {.protocol = 6})), "TCP", 443,
         50000, "", false, "192.168.1.10", "10.0.0.1"},
        {"tcp with options and payload", ethernet(0x0800, ipv4(v4a, v4b, tcp(1, 2, {0xde, 0xad}, 8), {.protocol = 6})),
         "TCP", 1, 2, "dead"},
        {"tcp data offset past the segment", ethernet(0x0800, ipv4(v4a, v4b, Bytes(24, 0xF0), {.protocol = 6})),
         "IPv4"},
        {"tcp header cut off", ethernet(0x0800, ipv4(v4a, v4b, Bytes(19, 0x50), {.protocol = 6})), "IPv4"},
        {"icmp echo", ethernet(0x0800, ipv4(v4a, v4b, icmp_echo(filled(40)), {.protocol = 1})), "ICMP"},
        {"icmp shorter than 8 bytes", ethernet(0x0800, ipv4(v4a, v4b, Bytes(7), {.protocol = 1})), "IPv4"},
        {"igmp", ethernet(0x0800, ipv4(v4a, v4b, Bytes(8), {.protocol = 2})), "IGMP"},
        {"gre", ethernet(0x0800, ipv4(v4a, v4b, Bytes(8), {.protocol = 47})), "GRE"},
        {"esp", ethernet(0x0800, ipv4(v4a, v4b, Bytes(8), {.protocol = 50})), "ESP"},
        {"sctp", ethernet(0x0800, ipv4(v4a, v4b, Bytes(12), {.protocol = 132})), "IPv4"},
        {"authentication header before udp",
         ethernet(0x0800, ipv4(v4a, v4b, concat({authentication_header(17), udp(7, 9, {1})}), {.protocol = 51})), "UDP",
         7, 9, "01"},
        {"authentication header cut off", ethernet(0x0800, ipv4(v4a, v4b, Bytes{17, 9, 0, 0}, {.protocol = 51})), "AH"},
        {"one vlan tag", ethernet(0x0800, ipv4(v4a, v4b, udp(1, 2, {})), {0x8100}), "UDP", 1, 2},
        {"two vlan tags", ethernet(0x0800, ipv4(v4a, v4b, udp(1, 2, {})), {0x88A8, 0x8100}), "UDP", 1, 2},
        {"three vlan tags", ethernet(0x0800, ipv4(v4a, v4b, udp(1, 2, {})), {0x88A8, 0x8100, 0x9100}), std::nullopt},
        {"vlan tag cut off", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0x00, 0x00}, std::nullopt},
        {"arp", arp_frame(), std::nullopt},
        {"frame of 13 bytes", Bytes(13), std::nullopt},
        {"ethernet header only", ethernet(0x0800, {}), std::nullopt},
        {"ipv4 header length below 20", ethernet(0x0800, ipv4(v4a, v4b, udp(1, 2, {}), {.header_words = 4})),
         std::nullopt},
        {"ipv4 options past the frame",
         ethernet(0x0800, Bytes{0x4F, 0, 0, 20, 0, 0, 0, 0, 64, 17, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}), std::nullopt},
        {"ipv4 version field of 6 under the ipv4 type", ethernet(0x0800, ipv6(v6a, v6b, 17, udp(1, 2, {}))),
         std::nullopt},
        {"ipv4 total length beyond the frame",
         ethernet(0x0800, ipv4(v4a, v4b, udp(1, 2, {5}), {.total_length_delta = 100})), "UDP", 1, 2, "05", true},
        {"ipv4 total length below the header is ignored",
         ethernet(0x0800, ipv4(v4a, v4b, udp(1, 2, {5}), {.total_length_delta = -20})), "UDP", 1, 2, "05"},
        {"ethernet padding stays out of head",
         concat({ethernet(0x0800, ipv4(v4a, v4b, udp(1, 2, {1, 2, 3, 4}))), Bytes(14, 0xEE)}), "UDP", 1, 2, "01020304"},
        {"udp length field below 8 reads to the end",
         ethernet(0x0800, ipv4(v4a, v4b, Bytes{0, 1, 0, 2, 0, 3, 0, 0, 0xAB})), "UDP", 1, 2, "ab"},
        {"udp length field beyond the bytes present",
         ethernet(0x0800, ipv4(v4a, v4b, Bytes{0, 1, 0, 2, 0xFF, 0, 0, 0, 0xAB})), "UDP", 1, 2, "ab"},
        {"first fragment", ethernet(0x0800, ipv4(v4a, v4b, udp(1, 2, {}), {.fragment_field = 0x2000})), "IPv4"},
        {"later fragment", ethernet(0x0800, ipv4(v4a, v4b, udp(1, 2, {}), {.fragment_field = 0x0010})), "IPv4"},
        {"ipv6 udp", ethernet(0x86DD, ipv6(v6a, v6b, 17, udp(546, 547, {9}))), "UDP", 546, 547, "09", false,
         "2001:db8::1", "fe80::1:0:0:2"},
        {"ipv6 icmpv6", ethernet(0x86DD, ipv6(v6b, v6a, 58, icmp_echo())), "ICMPv6", std::nullopt, std::nullopt, "",
         false, "fe80::1:0:0:2", "2001:db8::1"},
        {"ipv6 hop-by-hop then tcp",
         ethernet(0x86DD, ipv6(v6a, v6b, 0, concat({ipv6_option_header(6), tcp(80, 81, {})}))), "TCP", 80, 81},
        {"ipv6 routing and destination options then udp",
         ethernet(0x86DD,
                  ipv6(v6a, v6b, 43, concat({ipv6_option_header(60, 1), ipv6_option_header(17), udp(3, 4, {})}))),
         "UDP", 3, 4},
        {"ipv6 authentication header then udp",
         ethernet(0x86DD, ipv6(v6a, v6b, 51, concat({authentication_header(17), udp(3, 4, {})}))), "UDP", 3, 4},
        {"ipv6 first fragment",
         ethernet(0x86DD, ipv6(v6a, v6b, 44, concat({fragment_header(17, 0, true), udp(3, 4, {})}))), "IPv6"},
        {"ipv6 later fragment of gre",
         ethernet(0x86DD, ipv6(v6a, v6b, 44, concat({fragment_header(47, 10, false), Bytes(8)}))), "GRE"},
        {"ipv6 later fragment of udp",
         ethernet(0x86DD, ipv6(v6a, v6b, 44, concat({fragment_header(17, 10, false), Bytes(8)}))), "IPv6"},
        {"ipv6 options header cut off", ethernet(0x86DD, ipv6(v6a, v6b, 0, Bytes{17, 3, 0, 0})), "IPv6"},
        {"ipv6 authentication header cut off", ethernet(0x86DD, ipv6(v6a, v6b, 51, Bytes{17, 9})), "AH"},
        {"ipv6 esp", ethernet(0x86DD, ipv6(v6a, v6b, 50, Bytes(16))), "ESP"},
        {"ipv6 sctp", ethernet(0x86DD, ipv6(v6a, v6b, 132, Bytes(16))), "IPv6"},
        {"ipv6 header cut off", Bytes(ethernet(0x86DD, Bytes(39, 0x60))), std::nullopt},
        {"ipv6 payload length beyond the frame", ethernet(0x86DD, ipv6(v6a, v6b, 17, udp(1, 2, {}), 50)), "UDP", 1, 2,
         "", true},
        {"ipv4-mapped addresses", ethernet(0x86DD, ipv6(ipv6_address("::ffff:192.0.2.1"), ipv6_address("::"), 59, {})),
         "IPv6", std::nullopt, std::nullopt, "", false, "::ffff:192.0.2.1", "::"},
    };
}

}  // namespace lark::testing
