#pragma once
// The client a request comes from, as every per-client limit counts it: an IPv4 address as it is
// (and an IPv4 client of a socket that takes both families as its IPv4 address), an IPv6 client by
// its /64, since one client is given a whole /64 and may change its address within it at will.
#include <string>
#include <string_view>

struct sockaddr;

namespace lark::server {

// "192.0.2.7" for that address (or "::ffff:192.0.2.7"), "2001:db8:1:2::/64" for any address of
// that /64; a text that is no address comes back as it is.
std::string client_key(std::string_view address);
// The same key for a connection's peer; empty for an unknown address or family.
std::string client_key(const sockaddr* address);
// Whether the key is an IPv6 /64 (which the HTTP library's own per-address limit does not see).
bool is_ipv6_network(const std::string& key);

}  // namespace lark::server
