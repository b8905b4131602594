#pragma once
// The client a request comes from, as every per-client limit counts it: an IPv4 address as it is
// (and an IPv4 client of a socket that takes both families as its IPv4 address), an IPv6 client by
// its /64, since one client is given a whole /64 and may change its address within it at will.
#include <string>
#include <string_view>

namespace lark::server {

// "192.0.2.7" for that address (or "::ffff:192.0.2.7"), "2001:db8:1:2::/64" for any address of
// that /64; a text that is no address comes back as it is.
std::string client_key(std::string_view address);

}  // namespace lark::server
