#pragma once
// The local address this computer uses for traffic to the outside: the source address of the
// default route. Used by the adapter list and by the local-network scan.
#include <optional>

#include "common/ip_address.h"

namespace lark {

// Nothing when there is no route (no network). No packet is sent: connecting a UDP socket only
// makes the system choose the route and the source address.
std::optional<IpAddress> find_local_address();

}  // namespace lark
