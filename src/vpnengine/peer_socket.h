#pragma once
// A peer's UDP socket: the server's address from the Endpoint text, and a socket bound on the
// server's family, pinned to the interface that leads to the server and connected to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"
#include "killswitch/kill_switch_rules.h"

namespace lark {

// The Endpoint text ("host:port" or "[ipv6]:port") through the system's name resolution: the
// first IPv4 address, else the first IPv6 address. A host that the resolver would read as an
// address in a shortened, octal or hexadecimal form ("010.0.0.1", "10.1", "0x7f.1") is refused
// rather than read that way. Fails with "Could not look up the server address {}." or "The
// server address did not resolve.".
Result<ServerAddress> resolve_endpoint(std::string_view endpoint);

// A UDP socket bound to the unspecified address of the server's family and `local_port` (0 for
// any), pinned to the server's interface when the routing table names one, connected to the
// server, with a receive time-out of 500 ms. Fails with "Could not open a network socket: {}" or
// the system's text of the connect.
Result<UniqueFd> open_peer_socket(const ServerAddress& server, std::uint16_t local_port);

}  // namespace lark
