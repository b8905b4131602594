#pragma once
// Sending a saved packet of a live capture once more on the adapter it was captured on, when both
// of its addresses belong to the local network.
#include <cstdint>
#include <span>

#include "capture/capture_state.h"
#include "common/json.h"
#include "common/result.h"

namespace lark {

// 10/8, 127/8, 172.16/12, 192.168/16 and 169.254/16.
bool is_local_ipv4(std::span<const std::uint8_t, 4> address);

// Success when the frame is IPv4 or IPv6 between two local addresses; otherwise the user's text.
Status check_replay_packet(std::span<const std::uint8_t> frame);

// "Sent 1 packet ({} bytes)."
Result<Json> replay_packet(CaptureState& state, std::uint64_t id);

}  // namespace lark
