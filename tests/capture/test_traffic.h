#pragma once
// Packets sent by a test from inside a namespace, through ordinary sockets.
#include <cstdint>
#include <string>

#include "capture/test_frames.h"

namespace lark::testing {

// Each returns false when the packet could not be sent.
bool send_udp(const std::string& to, std::uint16_t from_port, std::uint16_t to_port, const Bytes& payload);
bool send_icmp_echo(const std::string& to, std::uint16_t sequence);
// A connection attempt to a closed port: one SYN, answered by a reset.
bool send_tcp_syn(const std::string& to, std::uint16_t from_port, std::uint16_t to_port);

}  // namespace lark::testing
