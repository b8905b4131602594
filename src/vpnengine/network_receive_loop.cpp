#include <sys/socket.h>
#include <sys/uio.h>

#include <chrono>
#include <vector>

#include "vpnengine/engine_threads.h"
#include "wireguard/messages.h"

namespace lark {
namespace {

constexpr std::size_t datagram_buffer_size = 65535;
// Datagrams taken from the socket with one system call when several are waiting.
constexpr std::size_t receive_batch = 64;

// Whether the packet may go into the adapter: its source lies in one of the peer's prefixes.
bool allowed_source(const PeerLink& peer, const wireguard::PeerResult& result) {
    for (const IpPrefix& prefix : peer.allowed)
        if (prefix_contains(prefix, result.source)) return true;
    return false;
}

// Decapsulates one datagram under the session lock and acts on the result; what the session then
// holds for the server (after a completed handshake, say) is flushed the same way, one lock each.
// A transport message is decrypted in place, inside `datagram`, and its packet joins `deliver`;
// the other messages write their answers to `output`.
void handle_datagram(PeerLink& peer, std::span<std::uint8_t> datagram, std::span<std::uint8_t> output,
                     std::vector<std::span<std::uint8_t>>& deliver) {
    const std::optional<IpAddress> source = peer.server ? std::optional<IpAddress>(peer.server->address) : std::nullopt;
    const bool transport =
        datagram.size() > wireguard::transport_layout::packet &&
        wireguard::message_type(datagram) == static_cast<std::uint32_t>(wireguard::MessageType::transport_data);
    bool first = true;
    for (;;) {
        auto session = peer.session.lock();
        if (!session) return;
        const auto out = first && transport ? datagram.subspan(wireguard::transport_layout::packet) : output;
        const wireguard::PeerResult result = (*session)->decapsulate(
            source, first ? std::span<const std::uint8_t>(datagram) : std::span<const std::uint8_t>{}, out);
        first = false;
        if (result.kind == wireguard::ResultKind::write_to_network) {
            (void)send_datagram(peer, result.bytes);
            continue;
        }
        if ((result.kind == wireguard::ResultKind::write_to_tunnel_ipv4 ||
             result.kind == wireguard::ResultKind::write_to_tunnel_ipv6) &&
            allowed_source(peer, result))
            deliver.push_back(result.bytes);
        return;
    }
}

}  // namespace

void network_receive_loop(const SharedFlag& stop, const std::shared_ptr<PeerLink>& peer, const SharedAdapter& adapter) {
    std::vector<std::uint8_t> received(receive_batch * datagram_buffer_size, 0);
    std::vector<std::uint8_t> output(datagram_buffer_size, 0);
    std::vector<struct iovec> pieces(receive_batch);
    std::vector<struct mmsghdr> messages(receive_batch);
    std::vector<std::span<std::uint8_t>> deliver;
    deliver.reserve(receive_batch);
    for (std::size_t i = 0; i < receive_batch; ++i) {
        pieces[i] = {received.data() + i * datagram_buffer_size, datagram_buffer_size};
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    while (!stop->load()) {
        // Waits for the first datagram (at most the socket's 500 ms receive time-out), then takes
        // whatever else is already waiting.
        const int count = ::recvmmsg(peer->socket.get(), messages.data(), receive_batch, MSG_WAITFORONE, nullptr);
        if (count <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        peer->received.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
        deliver.clear();
        for (int i = 0; i < count; ++i) {
            const auto datagram =
                std::span<std::uint8_t>(received.data() + static_cast<std::size_t>(i) * datagram_buffer_size,
                                        messages[static_cast<std::size_t>(i)].msg_len);
            handle_datagram(*peer, datagram, output, deliver);
        }
        // The batch's packets go into the adapter together, runs of one TCP connection as one.
        if (!deliver.empty()) adapter->send_packets(deliver);
    }
}

}  // namespace lark
