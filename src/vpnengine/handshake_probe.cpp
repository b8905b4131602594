#include "vpnengine/handshake_probe.h"

#include <sys/socket.h>

#include <array>
#include <chrono>

namespace lark {

bool probe_handshake(PeerLink& peer) {
    std::array<std::uint8_t, 2048> received{};
    std::array<std::uint8_t, 2048> output{};
    if (auto session = peer.session.lock()) {
        const wireguard::PeerResult result = (*session)->encapsulate({}, output);
        if (result.kind == wireguard::ResultKind::write_to_network) (void)send_datagram(peer, result.bytes);
    }
    const auto start = std::chrono::steady_clock::now();
    bool answered = false;
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (elapsed.count() > 4 || answered) break;
        const ssize_t size = ::recv(peer.socket.get(), received.data(), received.size(), 0);
        if (size < 0) continue;
        const auto sender = peer_socket_ip(peer.socket.get());
        auto session = peer.session.lock();
        if (!session) continue;
        const wireguard::PeerResult result = (*session)->decapsulate(
            sender, std::span<const std::uint8_t>(received.data(), static_cast<std::size_t>(size)), output);
        if (result.kind == wireguard::ResultKind::write_to_network) {
            answered = true;
            (void)send_datagram(peer, result.bytes);
        }
    }
    return answered;
}

}  // namespace lark
