#pragma once
// Giving the tunnel's adapter its addresses, MTU, routes and DNS servers, one netsh command at a
// time, before any packet moves. Runs on the runner's main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ip_address.h"
#include "common/result.h"
#include "vpnconf/tunnel_config.h"
#include "vpnengine/ip_prefix.h"

namespace lark {

// Where configure_network writes its "note: ..." lines (the runner's log_line).
using LogSink = std::function<void(std::string_view)>;

// Runs one netsh command given as its arguments; success or the error text.
using NetshRunner = std::function<Status(const std::vector<std::string>&)>;

// Waits between the rounds of the adapter check.
using Pause = std::function<void(std::chrono::milliseconds)>;

// The MTU of a tunnel that sets none.
inline constexpr std::uint16_t default_tunnel_mtu = 1420;

// Sets the tunnel's addresses, MTU and metric, the routes of every peer's allowed addresses
// (leaving out the first server address that a route would cover) and the DNS servers on the
// adapter with this interface index. `servers` are the peers' connected server addresses. A
// failed MTU or DNS command is only noted through `log_line`; the first other failure is the
// result, and nothing set before it is undone.
Status configure_network(std::uint32_t interface_index, const TunnelConfig& config,
                         const std::vector<IpAddress>& servers, const LogSink& log_line);

// The same sequence through the given netsh runner and pause.
Status configure_network_through(const NetshRunner& netsh, const Pause& pause, std::uint32_t interface_index,
                                 const TunnelConfig& config, const std::vector<IpAddress>& servers,
                                 const LogSink& log_line);

// Runs netsh with exactly these arguments. Success is exit code 0 with an output that holds
// neither "is not a valid argument" nor "The following command was not found"; otherwise
// "netsh {arguments joined by spaces}: {output trimmed}". A netsh that cannot be started gives
// the system's error text.
Status run_netsh(const std::vector<std::string>& arguments);

// The judgement of run_netsh over one finished command.
Status judge_netsh_answer(const std::vector<std::string>& arguments, int exit_code, std::string_view output);

// The route prefixes of one allowed prefix: its siblings around the first server address it
// covers (when it is wider than one host), else its two halves for a length of 0, else itself.
std::vector<IpPrefix> route_prefixes(const IpPrefix& allowed, const std::vector<IpAddress>& servers);

// The IPv4 mask of a prefix length in dotted decimal (24 gives "255.255.255.0").
std::string ipv4_mask_text(std::uint8_t prefix_length);

}  // namespace lark
