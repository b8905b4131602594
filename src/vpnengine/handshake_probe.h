#pragma once
// Before the adapter exists: does the peer's server answer a handshake?
#include "vpnengine/peer_link.h"

namespace lark {

// Sends a handshake initiation and, for at most 5 s, decapsulates what the server sends back;
// the server has answered when that yields a datagram for it (the keepalive that confirms a
// handshake response), which is sent. Datagrams of the probe are not counted as received.
bool probe_handshake(PeerLink& peer);

}  // namespace lark
