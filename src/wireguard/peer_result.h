#pragma once
// What one operation of a peer session asks its caller to do.
#include <cstdint>
#include <span>

#include "common/ip_address.h"
#include "wireguard/errors.h"

namespace lark::wireguard {

enum class ResultKind {
    done,                  // nothing to do
    write_to_network,      // send `bytes` to the peer
    write_to_tunnel_ipv4,  // hand the IPv4 packet in `bytes` to the local system
    write_to_tunnel_ipv6,  // hand the IPv6 packet in `bytes` to the local system
    error,                 // `error` says why; nothing to send
};

struct PeerResult {
    ResultKind kind = ResultKind::done;
    std::span<std::uint8_t> bytes;  // a part of the caller's output buffer
    IpAddress source;               // the packet's source address, for the tunnel kinds
    ErrorKind error = ErrorKind::malformed_message;

    static PeerResult nothing() { return {}; }
    static PeerResult to_network(std::span<std::uint8_t> datagram) {
        return PeerResult{ResultKind::write_to_network, datagram, {}, {}};
    }
    static PeerResult failure(ErrorKind why) { return PeerResult{ResultKind::error, {}, {}, why}; }
};

}  // namespace lark::wireguard
