#pragma once
// Who a connection's client is, for the limits that are shared per client: an IPv4 address, or
// an IPv6 /64 (one client is given a whole /64, so its 2^64 addresses count as one). An IPv4
// client of a socket that takes both families is its IPv4 address.
#include <string>

struct sockaddr;

namespace lark::server {

// A short byte string, equal for connections of the same client; empty for an unknown address.
std::string client_key(const sockaddr* address);
// Whether the key is an IPv6 /64 (which the HTTP library's own per-address limit does not see).
bool is_ipv6_network(const std::string& key);

}  // namespace lark::server
