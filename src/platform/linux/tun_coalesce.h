#pragma once
// Large TCP segments through a TUN device that has a virtio-net header in front of every packet
// (IFF_VNET_HDR), in both directions:
// - writes: a run of TCP segments of one connection, back to back in sequence, goes in as one
//   large segment with the header asking the kernel to split it again where needed, so the
//   kernel's network stack takes the run in one pass instead of one per segment (as its own
//   receive offload does for a physical card). Everything else goes in one packet per write with
//   an empty header.
// - reads: with segmentation offload on, the kernel hands over a whole run of a TCP connection's
//   data as one large segment in one read; it is cut here into the segments the kernel would
//   have sent, so that each goes through the tunnel as one datagram.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lark {

// struct virtio_net_hdr, in the host's byte order as the kernel reads it on this platform.
struct VirtioNetHeader {
    std::uint8_t flags = 0;
    std::uint8_t gso_type = 0;
    std::uint16_t header_length = 0;
    std::uint16_t segment_size = 0;
    std::uint16_t checksum_start = 0;
    std::uint16_t checksum_offset = 0;
};
static_assert(sizeof(VirtioNetHeader) == 10);

inline constexpr std::uint8_t virtio_needs_checksum = 1;  // VIRTIO_NET_HDR_F_NEEDS_CSUM
inline constexpr std::uint8_t virtio_gso_none = 0;
inline constexpr std::uint8_t virtio_gso_tcpv4 = 1;
inline constexpr std::uint8_t virtio_gso_tcpv6 = 4;
inline constexpr std::uint8_t virtio_gso_ecn = 0x80;  // the run's first segment carries CWR

// One write: the header, then packet `first` whole, then of each following packet of the run
// only what comes after `header.header_length` (its payload).
struct TunWrite {
    VirtioNetHeader header;
    std::size_t first = 0;
    std::size_t count = 1;
};

// Plans the writes for these packets, kept in their order. Consecutive TCP segments of one
// connection join a run when the kernel would have merged them: same addresses, ports, header
// fields and options, plain ACK flags (PSH allowed on the last), sequence numbers that follow
// on, segments of one size (the last may be shorter), valid checksums, at most 65,535 bytes.
// The first packet of a run of two or more is rewritten for the whole run: its IP length (and
// IPv4 header checksum) and its TCP checksum field, which then holds the pseudo-header sum the
// kernel completes.
std::vector<TunWrite> plan_tun_writes(std::span<const std::span<std::uint8_t>> packets);

// How a large TCP segment read from the device is cut: every segment has the large segment's
// first `header_length` bytes (IP and TCP headers) and `segment_size` bytes of its payload, the
// last one what is left.
struct TcpSplit {
    std::size_t header_length = 0;
    std::size_t segment_size = 0;
    std::size_t count = 0;
};

// The cut of a packet read with this header when the header marks it as a large TCP segment
// (TCP over IPv4 or IPv6, the kernel's checksum fields, lengths that agree with the packet's
// size, a segment size and some payload); nothing for anything else, which is dropped when the
// header asked for segmentation.
std::optional<TcpSplit> plan_tcp_split(std::span<const std::uint8_t> packet, const VirtioNetHeader& header);

// Writes segment `index` of the cut into `out` (room for header_length + segment_size bytes) as
// the kernel's segmentation makes it: its own IP length (and IPv4 identifier, counted up from the
// large segment's, and header checksum), its sequence number, CWR only on the first, FIN and PSH
// only on the last, and a complete TCP checksum. Returns its size.
std::size_t write_tcp_segment(std::span<const std::uint8_t> packet, const TcpSplit& split, std::size_t index,
                              std::span<std::uint8_t> out);

// Finishes a packet read from the device whose header asks for its checksum to be completed
// (the header's checksum_start and checksum_offset); false when they do not fit the packet.
bool complete_checksum(std::span<std::uint8_t> packet, const VirtioNetHeader& header);

}  // namespace lark
