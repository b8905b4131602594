#include "platform/linux/tun_coalesce.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lark {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t ones_sum(const Bytes& bytes, std::size_t from, std::size_t to, std::uint32_t sum = 0) {
    for (std::size_t i = from; i < to; i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | (i + 1 < to ? bytes[i + 1] : 0));
    return sum;
}

std::uint16_t folded(std::uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

void put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}
void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value >> 16);
    put16(bytes, at + 2, value & 0xffff);
}
std::uint32_t get16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Fills in the IPv4 header checksum and the TCP checksum of a whole packet.
void set_checksums(Bytes& packet, bool ipv6) {
    const std::size_t ip = ipv6 ? 40 : 20;
    if (!ipv6) {
        put16(packet, 10, 0);
        put16(packet, 10, static_cast<std::uint16_t>(~folded(ones_sum(packet, 0, 20))));
    }
    put16(packet, ip + 16, 0);
    std::uint32_t pseudo = ipv6 ? ones_sum(packet, 8, 40) : ones_sum(packet, 12, 20);
    pseudo += 6 + static_cast<std::uint32_t>(packet.size() - ip);
    put16(packet, ip + 16, static_cast<std::uint16_t>(~folded(ones_sum(packet, ip, packet.size(), pseudo))));
}

struct SegmentShape {
    bool ipv6 = false;
    std::uint32_t sequence = 1000;
    std::size_t payload = 1000;
    std::uint8_t flags = 0x10;
    std::uint16_t source_port = 443;
    std::uint16_t id = 1;
    Bytes options = {1, 1, 8, 10, 0, 0, 0, 7, 0, 0, 0, 9};  // two NOPs and a timestamp
};

Bytes segment(const SegmentShape& shape) {
    const std::size_t ip = shape.ipv6 ? 40 : 20;
    const std::size_t tcp = 20 + shape.options.size();
    Bytes p(ip + tcp + shape.payload, 0);
    if (shape.ipv6) {
        p[0] = 0x60;
        put16(p, 4, static_cast<std::uint32_t>(tcp + shape.payload));
        p[6] = 6;
        p[7] = 64;
        p[8] = 0x20;
        p[23] = 1;
        p[24] = 0xfd;
        p[39] = 2;
    } else {
        p[0] = 0x45;
        put16(p, 2, static_cast<std::uint32_t>(p.size()));
        put16(p, 4, shape.id);
        p[6] = 0x40;  // don't fragment
        p[8] = 64;
        p[9] = 6;
        put32(p, 12, 0xc6120002);
        put32(p, 16, 0x64640001);
    }
    put16(p, ip, shape.source_port);
    put16(p, ip + 2, 50000);
    put32(p, ip + 4, shape.sequence);
    put32(p, ip + 8, 77);
    p[ip + 12] = static_cast<std::uint8_t>((tcp / 4) << 4);
    p[ip + 13] = shape.flags;
    put16(p, ip + 14, 500);
    std::copy(shape.options.begin(), shape.options.end(), p.begin() + static_cast<std::ptrdiff_t>(ip + 20));
    for (std::size_t i = 0; i < shape.payload; ++i)
        p[ip + tcp + i] = static_cast<std::uint8_t>((shape.sequence + i) * 31);
    set_checksums(p, shape.ipv6);
    return p;
}

// `count` segments of one connection that follow on, the last of `last_payload` bytes.
std::vector<Bytes> stream(bool ipv6, std::size_t count, std::size_t last_payload, std::uint8_t last_flags) {
    std::vector<Bytes> packets;
    std::uint32_t sequence = 1000;
    for (std::size_t i = 0; i < count; ++i) {
        SegmentShape shape;
        shape.ipv6 = ipv6;
        shape.sequence = sequence;
        shape.id = static_cast<std::uint16_t>(1 + i);
        shape.payload = i + 1 == count ? last_payload : 1000;
        shape.flags = i + 1 == count ? last_flags : 0x10;
        packets.push_back(segment(shape));
        sequence += static_cast<std::uint32_t>(shape.payload);
    }
    return packets;
}

std::vector<TunWrite> plan(std::vector<Bytes>& packets) {
    std::vector<std::span<std::uint8_t>> spans;
    for (Bytes& packet : packets) spans.emplace_back(packet);
    return plan_tun_writes(spans);
}

// What the kernel makes of one write: the large segment split again into segments of the
// header's size, each with the head's headers, its own sequence number, length, IPv4
// identifier and checksums, and PSH only on the last.
std::vector<Bytes> split_as_the_kernel_does(const std::vector<Bytes>& packets, const TunWrite& write) {
    const Bytes& head = packets[write.first];
    if (write.count == 1) return {head};
    const bool ipv6 = write.header.gso_type == virtio_gso_tcpv6;
    const std::size_t ip = ipv6 ? 40 : 20;
    const std::size_t headers = write.header.header_length;
    Bytes payload(head.begin() + static_cast<std::ptrdiff_t>(headers), head.end());
    for (std::size_t i = write.first + 1; i < write.first + write.count; ++i)
        payload.insert(payload.end(), packets[i].begin() + static_cast<std::ptrdiff_t>(headers), packets[i].end());
    std::vector<Bytes> segments;
    const std::uint32_t sequence = (get16(head, ip + 4) << 16) | get16(head, ip + 6);
    for (std::size_t at = 0; at < payload.size(); at += write.header.segment_size) {
        const std::size_t size = std::min<std::size_t>(write.header.segment_size, payload.size() - at);
        Bytes part(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(headers));
        part.insert(part.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                    payload.begin() + static_cast<std::ptrdiff_t>(at + size));
        const bool last = at + size == payload.size();
        if (!last) part[ip + 13] = static_cast<std::uint8_t>(part[ip + 13] & ~0x08);
        put32(part, ip + 4, sequence + static_cast<std::uint32_t>(at));
        if (ipv6) {
            put16(part, 4, static_cast<std::uint32_t>(part.size() - 40));
        } else {
            put16(part, 2, static_cast<std::uint32_t>(part.size()));
            put16(part, 4, get16(head, 4) + static_cast<std::uint32_t>(segments.size()));
        }
        set_checksums(part, ipv6);
        segments.push_back(part);
    }
    return segments;
}

// A run that the kernel would merge goes in as one write, and splitting it again gives back
// exactly the packets that came in, in IPv4 and IPv6, with or without PSH on the last.
TEST(TunCoalesce, RunOfOneConnectionIsOneWriteThatSplitsBackIntoThePackets) {
    for (const bool ipv6 : {false, true}) {
        for (const std::uint8_t last_flags : {std::uint8_t{0x10}, std::uint8_t{0x18}}) {
            SCOPED_TRACE(std::string(ipv6 ? "IPv6" : "IPv4") + (last_flags == 0x18 ? " with PSH" : ""));
            const std::vector<Bytes> original = stream(ipv6, 5, 400, last_flags);
            std::vector<Bytes> packets = original;
            const auto writes = plan(packets);
            ASSERT_EQ(writes.size(), 1U);
            EXPECT_EQ(writes[0].count, 5U);
            EXPECT_EQ(writes[0].header.gso_type, ipv6 ? virtio_gso_tcpv6 : virtio_gso_tcpv4);
            EXPECT_EQ(writes[0].header.flags, virtio_needs_checksum);
            EXPECT_EQ(writes[0].header.segment_size, 1000U);
            EXPECT_EQ(writes[0].header.checksum_start, ipv6 ? 40U : 20U);
            EXPECT_EQ(writes[0].header.checksum_offset, 16U);
            EXPECT_EQ(split_as_the_kernel_does(packets, writes[0]), original);
        }
    }
}

// Packets the kernel would not merge with the run before them start a write of their own.
TEST(TunCoalesce, PacketsThatMayNotJoinStartANewWrite) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Bytes>&)> change;  // applied to a stream of 4 segments
        std::vector<std::size_t> counts;                  // the writes' packet counts
    };
    const auto replace = [](std::size_t index, const std::function<void(SegmentShape&)>& edit) {
        return [index, edit](std::vector<Bytes>& packets) {
            SegmentShape shape;
            shape.sequence = 1000 + static_cast<std::uint32_t>(index) * 1000;
            shape.id = static_cast<std::uint16_t>(1 + index);
            edit(shape);
            packets[index] = segment(shape);
        };
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](std::vector<Bytes>&) {}, {4}},
        {"another connection", replace(2, [](SegmentShape& s) { s.source_port = 444; }), {2, 1, 1}},
        {"a gap in the sequence", replace(2, [](SegmentShape& s) { s.sequence += 1; }), {2, 1, 1}},
        {"PSH in the middle ends the run", replace(1, [](SegmentShape& s) { s.flags = 0x18; }), {2, 2}},
        {"a SYN never joins", replace(2, [](SegmentShape& s) { s.flags = 0x12; }), {2, 1, 1}},
        {"other options", replace(2, [](SegmentShape& s) { s.options[11] = 10; }), {2, 1, 1}},
        {"a larger segment", replace(2, [](SegmentShape& s) { s.payload = 1200; }), {2, 1, 1}},
        {"a shorter segment ends the run", replace(1, [](SegmentShape& s) { s.payload = 500; }), {2, 2}},
        {"a bad TCP checksum", [](std::vector<Bytes>& p) { p[2][60] ^= 1; }, {2, 1, 1}},
        {"a bad IPv4 header checksum", [](std::vector<Bytes>& p) { p[2][10] ^= 1; }, {2, 1, 1}},
        {"a bad checksum in the head", [](std::vector<Bytes>& p) { p[0][60] ^= 1; }, {1, 3}},
        {"a fragment", [](std::vector<Bytes>& p) { p[2][6] = 0x20; }, {2, 1, 1}},
        {"a UDP datagram", [](std::vector<Bytes>& p) { p[2][9] = 17; }, {2, 1, 1}},
        {"padding after the IPv4 packet", [](std::vector<Bytes>& p) { p[2].push_back(0); }, {2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> packets = stream(false, 4, 1000, 0x10);
        c.change(packets);
        const std::vector<Bytes> original = packets;
        const auto writes = plan(packets);
        std::vector<std::size_t> counts;
        std::vector<Bytes> delivered;
        for (const TunWrite& write : writes) {
            counts.push_back(write.count);
            for (Bytes& part : split_as_the_kernel_does(packets, write)) delivered.push_back(part);
        }
        EXPECT_EQ(counts, c.counts);
        // A packet alone goes in untouched; every run splits back into its packets.
        EXPECT_EQ(delivered, original);
    }
}

// A run stops before it would pass the largest IP packet.
TEST(TunCoalesce, RunStaysWithinTheLargestPacket) {
    std::vector<Bytes> packets = stream(false, 70, 1000, 0x10);
    std::size_t total = 0;
    for (const TunWrite& write : plan(packets)) {
        const std::size_t size = 52 + write.count * 1000;
        EXPECT_LE(size, 65535U);
        total += write.count;
    }
    EXPECT_EQ(total, 70U);
}

// A large segment as the kernel hands it over with segmentation offload on: the first segment's
// headers with the whole run's length, the flags of the run (CWR from the first segment, PSH and
// FIN from the last), and a TCP checksum field the kernel left unfinished.
Bytes large_segment(const std::vector<Bytes>& segments, bool ipv6, VirtioNetHeader& header) {
    const std::size_t ip = ipv6 ? 40 : 20;
    const std::size_t headers = ip + 20 + SegmentShape{}.options.size();
    Bytes large(segments[0].begin(), segments[0].begin() + static_cast<std::ptrdiff_t>(headers));
    for (const Bytes& part : segments)
        large.insert(large.end(), part.begin() + static_cast<std::ptrdiff_t>(headers), part.end());
    large[ip + 13] = static_cast<std::uint8_t>(segments.front()[ip + 13] | segments.back()[ip + 13]);
    if (ipv6) {
        put16(large, 4, static_cast<std::uint32_t>(large.size() - 40));
    } else {
        put16(large, 2, static_cast<std::uint32_t>(large.size()));
    }
    set_checksums(large, ipv6);
    put16(large, ip + 16, 0xabcd);
    header = {};
    header.flags = virtio_needs_checksum;
    header.gso_type = ipv6 ? virtio_gso_tcpv6 : virtio_gso_tcpv4;
    if (segments.front()[ip + 13] & 0x80) header.gso_type |= virtio_gso_ecn;
    header.header_length = static_cast<std::uint16_t>(headers);
    header.segment_size = 1000;
    header.checksum_start = static_cast<std::uint16_t>(ip);
    header.checksum_offset = 16;
    return large;
}

std::vector<Bytes> cut(const Bytes& large, const VirtioNetHeader& header) {
    const auto split = plan_tcp_split(large, header);
    if (!split) return {};
    std::vector<Bytes> segments;
    for (std::size_t i = 0; i < split->count; ++i) {
        Bytes out(split->header_length + split->segment_size, 0xee);
        out.resize(write_tcp_segment(large, *split, i, out));
        segments.push_back(out);
    }
    return segments;
}

// A large segment read from the device is cut into exactly the segments it was made of: their
// lengths, sequence numbers, IPv4 identifiers, flags and checksums, in IPv4 and IPv6, whether
// the last segment is short, full or of one byte, and for a run of one segment.
TEST(TunCoalesce, LargeSegmentFromTheKernelIsCutIntoTheSegmentsItWasMadeOf) {
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t last_payload;
        std::uint8_t first_flags;
        std::uint8_t last_flags;
    };
    const std::vector<Case> cases = {
        {"a short last segment", 5, 400, 0x10, 0x10},
        {"a full last segment with PSH", 5, 1000, 0x10, 0x18},
        {"one byte in the last segment", 4, 1, 0x10, 0x18},
        {"FIN and PSH on the last only", 3, 700, 0x10, 0x19},
        {"CWR on the first only", 4, 300, 0x90, 0x18},
        {"a run of one segment", 1, 999, 0x10, 0x18},
        {"as many segments as fit in 64 KiB", 65, 400, 0x10, 0x10},
    };
    for (const bool ipv6 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ipv6 ? "IPv6, " : "IPv4, ") + c.name);
            std::vector<Bytes> original = stream(ipv6, c.count, c.last_payload, c.last_flags);
            if (c.count > 1) {
                const std::size_t ip = ipv6 ? 40 : 20;
                original[0][ip + 13] = c.first_flags;
                set_checksums(original[0], ipv6);
            }
            VirtioNetHeader header;
            const Bytes large = large_segment(original, ipv6, header);
            ASSERT_LE(large.size(), 65535U);
            EXPECT_EQ(cut(large, header), original);
        }
    }
}

// What is not a large TCP segment the kernel would make is not cut (and is then dropped).
TEST(TunCoalesce, OnlyWellFormedLargeSegmentsAreCut) {
    struct Case {
        const char* name;
        std::function<void(Bytes&, VirtioNetHeader&)> change;
    };
    const std::vector<Case> cases = {
        {"no segmentation asked", [](Bytes&, VirtioNetHeader& h) { h.gso_type = virtio_gso_none; }},
        {"UDP segmentation", [](Bytes&, VirtioNetHeader& h) { h.gso_type = 3; }},
        {"IPv6 segmentation of an IPv4 packet", [](Bytes&, VirtioNetHeader& h) { h.gso_type = virtio_gso_tcpv6; }},
        {"a segment size of 0", [](Bytes&, VirtioNetHeader& h) { h.segment_size = 0; }},
        {"no checksum to finish", [](Bytes&, VirtioNetHeader& h) { h.flags = 0; }},
        {"the checksum somewhere else", [](Bytes&, VirtioNetHeader& h) { h.checksum_start = 24; }},
        {"a UDP packet", [](Bytes& p, VirtioNetHeader&) { p[9] = 17; }},
        {"a fragment", [](Bytes& p, VirtioNetHeader&) { p[6] = 0x20; }},
        {"a read cut short", [](Bytes& p, VirtioNetHeader&) { p.resize(p.size() - 1); }},
        {"headers only",
         [](Bytes& p, VirtioNetHeader&) {
             p.resize(52);
             put16(p, 2, 52);
         }},
        {"a TCP header longer than the packet",
         [](Bytes& p, VirtioNetHeader&) {
             p.resize(60);
             put16(p, 2, 60);
             p[32] = 0xf0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtioNetHeader header;
        Bytes large = large_segment(stream(false, 3, 500, 0x18), false, header);
        ASSERT_TRUE(plan_tcp_split(large, header));
        c.change(large, header);
        EXPECT_FALSE(plan_tcp_split(large, header));
    }
}

TEST(TunCoalesce, ChecksumLeftToCompleteIsCompleted) {
    Bytes packet = segment(SegmentShape{});
    const Bytes whole = packet;
    // The field holds the pseudo-header sum, as the kernel leaves it.
    std::uint32_t pseudo = ones_sum(packet, 12, 20) + 6 + static_cast<std::uint32_t>(packet.size() - 20);
    put16(packet, 36, folded(pseudo));
    VirtioNetHeader header;
    header.flags = virtio_needs_checksum;
    header.checksum_start = 20;
    header.checksum_offset = 16;
    ASSERT_TRUE(complete_checksum(packet, header));
    EXPECT_EQ(packet, whole);
    header.checksum_start = static_cast<std::uint16_t>(packet.size() - 1);
    EXPECT_FALSE(complete_checksum(packet, header));
}

}  // namespace
}  // namespace lark
