#include "capture/packet_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capture/test_frames.h"

namespace lark {
namespace {

using namespace lark::test;

const Bytes v4a = ipv4_address(192, 168, 1, 10);
const Bytes v4b = ipv4_address(10, 0, 0, 1);
const Bytes v6a = ipv6_address("2001:db8::1");
const Bytes v6b = ipv6_address("fe80::1:0:0:2");

std::string hex(const Bytes& bytes, std::size_t limit = 32) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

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

struct Case {
    std::string name;
    Bytes frame;
    std::optional<std::string> protocol;  // none: the frame gives no row
    std::optional<std::uint16_t> src_port = std::nullopt;
    std::optional<std::uint16_t> dst_port = std::nullopt;
    std::string head = "";
    bool incomplete = false;
    std::string src = "";
    std::string dst = "";
};

std::vector<Case> cases() {
    const Bytes hundred = filled(100);
    const Bytes udp_frame = ethernet(0x0800, ipv4(v4a, v4b, udp(5353, 53, hundred)));
    return {
        {"udp with 100 payload bytes", udp_frame, "UDP", 5353, 53, hex(hundred), false, "192.168.1.10", "10.0.0.1"},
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

TEST(CapturePacketDecoder, ReadsEachKindOfFrame) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode_packet_summary(c.frame, static_cast<std::uint32_t>(c.frame.size()), 1500, 12.5);
        ASSERT_EQ(decoded.has_value(), c.protocol.has_value());
        if (!decoded) continue;
        const PacketSummary& row = decoded->summary;
        EXPECT_EQ(row.protocol, *c.protocol);
        EXPECT_EQ(row.src_port, c.src_port);
        EXPECT_EQ(row.dst_port, c.dst_port);
        EXPECT_EQ(row.head.view(), c.head);
        EXPECT_EQ(decoded->incomplete, c.incomplete);
        if (!c.src.empty()) {
            EXPECT_EQ(row.src.view(), c.src);
        }
        if (!c.dst.empty()) {
            EXPECT_EQ(row.dst.view(), c.dst);
        }
        EXPECT_EQ(row.id, 0u);
        EXPECT_EQ(row.length, 1500u);
        EXPECT_EQ(row.time, 12.5);
    }
}

TEST(CapturePacketDecoder, HeadHoldsAtMost32PayloadBytes) {
    const Bytes frame = udp4_frame(1, 2, filled(100));
    const auto decoded = decode_packet_summary(frame, static_cast<std::uint32_t>(frame.size()), 142, 0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->summary.head.view().size(), 64u);
    EXPECT_EQ(decoded->summary.head.view(), hex(filled(32)));
}

TEST(CapturePacketDecoder, ReadsOnlyTheCapturedBytes) {
    // A 3,000-byte packet of which 2,048 bytes were captured: its length stays the wire length.
    const Bytes frame = udp4_frame(1, 2, filled(2958));
    const auto decoded = decode_packet_summary(frame, 2048, 3000, 0);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->incomplete);
    EXPECT_EQ(decoded->summary.length, 3000u);
    EXPECT_EQ(decoded->summary.protocol, "UDP");
}

TEST(CapturePacketDecoder, EveryCutOfEveryFrameIsReadSafely) {
    for (const Case& c : cases()) {
        for (std::size_t size = 0; size <= c.frame.size(); ++size) {
            const Bytes cut(c.frame.begin(), c.frame.begin() + static_cast<std::ptrdiff_t>(size));
            const auto decoded = decode_packet_summary(cut, static_cast<std::uint32_t>(cut.size()), 0, 0);
            if (size < 14) {
                EXPECT_FALSE(decoded) << c.name << " cut at " << size;
            }
        }
    }
}

}  // namespace
}  // namespace lark
