#pragma once
// The interface that the routing table would send a packet to an address through.
#include <cstdint>
#include <optional>

#include "common/ip_address.h"

namespace lark {

// The index of the outgoing interface of the route to `destination`, from the kernel's own route
// look-up (netlink); nothing when there is no route or the question fails.
std::optional<std::uint32_t> best_interface_index(const IpAddress& destination);

}  // namespace lark
