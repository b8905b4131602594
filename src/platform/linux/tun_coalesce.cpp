#include "platform/linux/tun_coalesce.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

namespace lark {
namespace {

constexpr std::uint8_t tcp_protocol = 6;
constexpr std::uint8_t tcp_ack = 0x10;
constexpr std::uint8_t tcp_ack_push = 0x18;
constexpr std::size_t tcp_checksum_at = 16;
constexpr std::size_t largest_ip_packet = 65535;

// The one's-complement sum of the bytes taken as 16-bit words in memory order (so the folded
// result is in memory order too, whatever the host's byte order), unfolded.
std::uint64_t add_words(const std::uint8_t* bytes, std::size_t size, std::uint64_t sum) {
    while (size >= 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, bytes, 8);
        sum += (eight & 0xffffffffU) + (eight >> 32);
        bytes += 8;
        size -= 8;
    }
    if (size >= 4) {
        std::uint32_t four = 0;
        std::memcpy(&four, bytes, 4);
        sum += four;
        bytes += 4;
        size -= 4;
    }
    if (size >= 2) {
        std::uint16_t two = 0;
        std::memcpy(&two, bytes, 2);
        sum += two;
        bytes += 2;
        size -= 2;
    }
    if (size == 1) {
        const std::uint8_t last[2] = {bytes[0], 0};
        std::uint16_t two = 0;
        std::memcpy(&two, last, 2);
        sum += two;
    }
    return sum;
}

std::uint16_t fold(std::uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

std::uint16_t load16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }
std::uint32_t load32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}
void store16(std::uint8_t* at, std::size_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}
void store32(std::uint8_t* at, std::uint32_t value) {
    store16(at, value >> 16);
    store16(at + 2, value & 0xffff);
}

constexpr std::uint8_t tcp_fin = 0x01;
constexpr std::uint8_t tcp_push = 0x08;
constexpr std::uint8_t tcp_cwr = 0x80;

// A TCP segment in an IPv4 packet without options or fragments, or an IPv6 packet without
// extension headers, whose lengths agree with the packet's size.
struct Segment {
    bool ipv6 = false;
    std::size_t ip_header = 0;
    std::size_t tcp_header = 0;
    std::size_t payload = 0;
    std::uint32_t sequence = 0;
    std::uint8_t flags = 0;
};

std::optional<Segment> tcp_segment(std::span<const std::uint8_t> packet) {
    if (packet.size() < 40) return std::nullopt;
    Segment segment;
    const std::uint8_t* p = packet.data();
    if (p[0] == 0x45) {
        if (load16(p + 2) != packet.size() || p[9] != tcp_protocol) return std::nullopt;
        if ((load16(p + 6) & 0x3fff) != 0) return std::nullopt;  // more fragments, or an offset
        segment.ip_header = 20;
    } else if ((p[0] >> 4) == 6) {
        if (packet.size() < 60 || load16(p + 4) + 40U != packet.size() || p[6] != tcp_protocol) return std::nullopt;
        segment.ipv6 = true;
        segment.ip_header = 40;
    } else {
        return std::nullopt;
    }
    const std::uint8_t* tcp = p + segment.ip_header;
    segment.tcp_header = static_cast<std::size_t>(tcp[12] >> 4) * 4;
    if (segment.tcp_header < 20 || segment.ip_header + segment.tcp_header > packet.size()) return std::nullopt;
    segment.payload = packet.size() - segment.ip_header - segment.tcp_header;
    segment.sequence = load32(tcp + 4);
    segment.flags = tcp[13];
    return segment;
}

// The sum of the TCP pseudo-header for a segment of `tcp_length` bytes.
std::uint64_t pseudo_header_sum(const std::uint8_t* packet, const Segment& segment, std::size_t tcp_length) {
    const std::uint64_t addresses = segment.ipv6 ? add_words(packet + 8, 32, 0) : add_words(packet + 12, 8, 0);
    return addresses + htons(tcp_protocol) + htons(static_cast<std::uint16_t>(tcp_length));
}

bool checksums_valid(std::span<const std::uint8_t> packet, const Segment& segment) {
    const std::uint8_t* p = packet.data();
    if (!segment.ipv6 && fold(add_words(p, 20, 0)) != 0xffff) return false;
    const std::size_t tcp_length = packet.size() - segment.ip_header;
    return fold(add_words(p + segment.ip_header, tcp_length, pseudo_header_sum(p, segment, tcp_length))) == 0xffff;
}

// Whether `next` may follow `last` in the run that `head` starts: one connection, the same
// header fields the kernel would copy from the head into every segment, sequence numbers that
// follow on, and segments of the head's size.
bool may_follow(std::span<const std::uint8_t> head, const Segment& head_segment, const Segment& last_segment,
                std::span<const std::uint8_t> next, const Segment& next_segment, std::size_t run_size) {
    if (next_segment.ipv6 != head_segment.ipv6 || next_segment.tcp_header != head_segment.tcp_header) return false;
    if (last_segment.flags != tcp_ack || (next_segment.flags != tcp_ack && next_segment.flags != tcp_ack_push))
        return false;
    if (last_segment.payload != head_segment.payload || next_segment.payload == 0 ||
        next_segment.payload > head_segment.payload)
        return false;
    if (run_size + next_segment.payload > largest_ip_packet) return false;
    if (last_segment.sequence + static_cast<std::uint32_t>(last_segment.payload) != next_segment.sequence) return false;
    const std::uint8_t* h = head.data();
    const std::uint8_t* n = next.data();
    if (head_segment.ipv6) {
        // Version, traffic class and flow label; hop limit; addresses.
        if (std::memcmp(h, n, 4) != 0 || h[7] != n[7] || std::memcmp(h + 8, n + 8, 32) != 0) return false;
    } else {
        // Type of service; don't-fragment; time to live; addresses.
        if (h[1] != n[1] || (h[6] & 0x40) != (n[6] & 0x40) || h[8] != n[8] || std::memcmp(h + 12, n + 12, 8) != 0)
            return false;
    }
    const std::uint8_t* ht = h + head_segment.ip_header;
    const std::uint8_t* nt = n + next_segment.ip_header;
    // Ports; acknowledgement number; window and urgent pointer; options.
    return std::memcmp(ht, nt, 4) == 0 && std::memcmp(ht + 8, nt + 8, 4) == 0 &&
           std::memcmp(ht + 14, nt + 14, 2) == 0 && std::memcmp(ht + 18, nt + 18, 2) == 0 &&
           std::memcmp(ht + 20, nt + 20, head_segment.tcp_header - 20) == 0;
}

// The head of a run as the kernel expects a large segment: the run's lengths and flags, a fresh
// IPv4 header checksum, and the pseudo-header sum in the TCP checksum field.
void rewrite_head(std::span<std::uint8_t> head, const Segment& segment, std::size_t run_size, bool push) {
    std::uint8_t* p = head.data();
    // The last segment's PSH belongs to the run, as the kernel's own merging keeps it.
    if (push) p[segment.ip_header + 13] = tcp_ack_push;
    if (segment.ipv6) {
        store16(p + 4, run_size - 40);
    } else {
        store16(p + 2, run_size);
        p[10] = 0;
        p[11] = 0;
        const std::uint16_t header_sum = static_cast<std::uint16_t>(~fold(add_words(p, 20, 0)));
        std::memcpy(p + 10, &header_sum, 2);
    }
    const std::uint16_t partial = fold(pseudo_header_sum(p, segment, run_size - segment.ip_header));
    std::memcpy(p + segment.ip_header + tcp_checksum_at, &partial, 2);
}

}  // namespace

std::vector<TunWrite> plan_tun_writes(std::span<const std::span<std::uint8_t>> packets) {
    std::vector<TunWrite> writes;
    writes.reserve(packets.size());
    std::size_t i = 0;
    while (i < packets.size()) {
        TunWrite write;
        write.first = i;
        const auto head_segment = tcp_segment(packets[i]);
        if (head_segment && head_segment->flags == tcp_ack && head_segment->payload > 0) {
            bool head_checked = false;
            std::size_t run_size = packets[i].size();
            Segment last_segment = *head_segment;
            std::size_t next = i + 1;
            for (; next < packets.size(); ++next) {
                const auto segment = tcp_segment(packets[next]);
                if (!segment || !may_follow(packets[i], *head_segment, last_segment, packets[next], *segment, run_size))
                    break;
                // Checked before they are merged: the kernel trusts a large segment's payload.
                if (!head_checked && !checksums_valid(packets[i], *head_segment)) break;
                head_checked = true;
                if (!checksums_valid(packets[next], *segment)) break;
                run_size += segment->payload;
                last_segment = *segment;
            }
            if (next - i >= 2) {
                rewrite_head(packets[i], *head_segment, run_size, last_segment.flags == tcp_ack_push);
                write.count = next - i;
                write.header.flags = virtio_needs_checksum;
                write.header.gso_type = head_segment->ipv6 ? virtio_gso_tcpv6 : virtio_gso_tcpv4;
                write.header.header_length =
                    static_cast<std::uint16_t>(head_segment->ip_header + head_segment->tcp_header);
                write.header.segment_size = static_cast<std::uint16_t>(head_segment->payload);
                write.header.checksum_start = static_cast<std::uint16_t>(head_segment->ip_header);
                write.header.checksum_offset = tcp_checksum_at;
            }
        }
        writes.push_back(write);
        i += write.count;
    }
    return writes;
}

std::optional<TcpSplit> plan_tcp_split(std::span<const std::uint8_t> packet, const VirtioNetHeader& header) {
    const auto kind = static_cast<std::uint8_t>(header.gso_type & ~virtio_gso_ecn);
    if (kind != virtio_gso_tcpv4 && kind != virtio_gso_tcpv6) return std::nullopt;
    if (!(header.flags & virtio_needs_checksum) || header.checksum_offset != tcp_checksum_at) return std::nullopt;
    const std::uint8_t* p = packet.data();
    std::size_t ip_header = 0;
    if (kind == virtio_gso_tcpv6) {
        if (packet.size() < 40 || (p[0] >> 4) != 6 || p[6] != tcp_protocol || load16(p + 4) + 40U != packet.size())
            return std::nullopt;
        ip_header = 40;
    } else {
        if (packet.size() < 20 || (p[0] >> 4) != 4 || p[9] != tcp_protocol || load16(p + 2) != packet.size())
            return std::nullopt;
        if ((load16(p + 6) & 0x3fff) != 0) return std::nullopt;  // a fragment is never a large segment
        ip_header = static_cast<std::size_t>(p[0] & 0x0f) * 4;
        if (ip_header < 20) return std::nullopt;
    }
    if (header.checksum_start != ip_header || ip_header + 20 > packet.size()) return std::nullopt;
    const std::size_t tcp_header = static_cast<std::size_t>(p[ip_header + 12] >> 4) * 4;
    const std::size_t header_length = ip_header + tcp_header;
    if (tcp_header < 20 || header_length >= packet.size() || header.segment_size == 0) return std::nullopt;
    const std::size_t payload = packet.size() - header_length;
    return TcpSplit{header_length, header.segment_size, (payload + header.segment_size - 1) / header.segment_size};
}

std::size_t write_tcp_segment(std::span<const std::uint8_t> packet, const TcpSplit& split, std::size_t index,
                              std::span<std::uint8_t> out) {
    const std::uint8_t* p = packet.data();
    const bool ipv6 = (p[0] >> 4) == 6;
    const std::size_t ip_header = ipv6 ? 40 : static_cast<std::size_t>(p[0] & 0x0f) * 4;
    const std::size_t at = index * split.segment_size;
    const std::size_t payload = std::min(split.segment_size, packet.size() - split.header_length - at);
    const std::size_t size = split.header_length + payload;
    std::uint8_t* o = out.data();
    std::memcpy(o, p, split.header_length);
    std::memcpy(o + split.header_length, p + split.header_length + at, payload);
    if (ipv6) {
        store16(o + 4, size - 40);
    } else {
        store16(o + 2, size);
        store16(o + 4, static_cast<std::uint16_t>(load16(p + 4) + index));
        o[10] = 0;
        o[11] = 0;
        const std::uint16_t header_sum = static_cast<std::uint16_t>(~fold(add_words(o, ip_header, 0)));
        std::memcpy(o + 10, &header_sum, 2);
    }
    std::uint8_t* tcp = o + ip_header;
    store32(tcp + 4, load32(p + ip_header + 4) + static_cast<std::uint32_t>(at));
    if (index > 0) tcp[13] = static_cast<std::uint8_t>(tcp[13] & ~tcp_cwr);
    if (index + 1 < split.count) tcp[13] = static_cast<std::uint8_t>(tcp[13] & ~(tcp_fin | tcp_push));
    tcp[tcp_checksum_at] = 0;
    tcp[tcp_checksum_at + 1] = 0;
    Segment segment;
    segment.ipv6 = ipv6;
    const std::size_t tcp_length = size - ip_header;
    const std::uint16_t sum =
        static_cast<std::uint16_t>(~fold(add_words(tcp, tcp_length, pseudo_header_sum(o, segment, tcp_length))));
    std::memcpy(tcp + tcp_checksum_at, &sum, 2);
    return size;
}

bool complete_checksum(std::span<std::uint8_t> packet, const VirtioNetHeader& header) {
    const std::size_t start = header.checksum_start;
    const std::size_t field = start + header.checksum_offset;
    if (start >= packet.size() || field + 2 > packet.size()) return false;
    const std::uint16_t sum =
        static_cast<std::uint16_t>(~fold(add_words(packet.data() + start, packet.size() - start, 0)));
    std::memcpy(packet.data() + field, &sum, 2);
    return true;
}

}  // namespace lark
