#pragma once
// Reads an Ethernet II frame into a PacketSummary: VLAN tags, IPv4 or IPv6 with their
// extension and authentication headers, and the TCP, UDP, ICMP and ICMPv6 headers.
// The frame comes from the network or a file: every length in it is checked before use.
#include <cstdint>
#include <optional>
#include <span>

#include "capture/packet_summary.h"

namespace lark {

struct DecodedPacket {
    PacketSummary summary;    // its id is 0; the caller numbers the packets
    bool incomplete = false;  // the IP header claims more bytes than the frame holds
};

// Nothing when the frame is not an IPv4 or IPv6 packet that can be read.
std::optional<DecodedPacket> decode_packet_summary(std::span<const std::uint8_t> frame, std::uint32_t captured_length,
                                                   std::uint32_t wire_length, double time);

}  // namespace lark
