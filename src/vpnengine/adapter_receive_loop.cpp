#include <sys/socket.h>
#include <sys/uio.h>

#include <vector>

#include "vpnengine/engine_threads.h"
#include "vpnengine/packet_routing.h"

namespace lark {
namespace {

constexpr std::size_t packet_buffer_size = 65535;
// Packets read from the adapter before they are encapsulated and sent together, so that a busy
// tunnel sends a run of datagrams with one system call.
constexpr std::size_t packet_batch = 32;
// Reads that find no packet before the thread waits for the adapter.
constexpr int attempts_before_waiting = 5;

struct Batch {
    Batch()
        : packets(packet_batch * packet_buffer_size, 0),
          datagrams(packet_batch * packet_buffer_size, 0),
          sizes(packet_batch, 0),
          owners(packet_batch, 0),
          pieces(packet_batch),
          messages(packet_batch) {}

    std::span<std::uint8_t> packet_slot(std::size_t i) {
        return {packets.data() + i * packet_buffer_size, packet_buffer_size};
    }
    std::span<std::uint8_t> datagram_slot(std::size_t i) {
        return {datagrams.data() + i * packet_buffer_size, packet_buffer_size};
    }

    std::vector<std::uint8_t> packets;
    std::vector<std::uint8_t> datagrams;
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> owners;  // the chosen peer of each kept packet
    std::vector<struct iovec> pieces;
    std::vector<struct mmsghdr> messages;
};

// Encapsulates the packets [first, last) of the batch for one peer under its session lock and
// sends what the session produced before the lock is released.
void send_run(PeerLink& peer, Batch& batch, std::size_t first, std::size_t last) {
    auto session = peer.session.lock();
    if (!session) return;
    std::size_t ready = 0;
    for (std::size_t i = first; i < last; ++i) {
        const auto packet = std::span<const std::uint8_t>(batch.packet_slot(i).data(), batch.sizes[i]);
        const wireguard::PeerResult result = (*session)->encapsulate(packet, batch.datagram_slot(i));
        if (result.kind != wireguard::ResultKind::write_to_network) continue;
        batch.pieces[ready] = {result.bytes.data(), result.bytes.size()};
        batch.messages[ready] = {};
        batch.messages[ready].msg_hdr.msg_iov = &batch.pieces[ready];
        batch.messages[ready].msg_hdr.msg_iovlen = 1;
        ++ready;
    }
    send_datagrams(peer, std::span<struct mmsghdr>(batch.messages.data(), ready));
}

// Routes every packet of the batch; consecutive packets for the same peer go out together.
void send_batch(const PeerList& peers, std::span<const PeerRoute> routes, Batch& batch, std::size_t count) {
    std::vector<std::size_t>& sizes = batch.sizes;
    std::optional<std::size_t> run_peer;
    std::size_t run_start = 0;
    std::size_t kept = 0;
    // Packets that go nowhere are dropped; the others move to the front, in order, with their peer.
    std::vector<std::size_t>& owners = batch.owners;
    for (std::size_t i = 0; i < count; ++i) {
        const auto packet = std::span<const std::uint8_t>(batch.packet_slot(i).data(), sizes[i]);
        const auto destination = packet_destination(packet);
        if (!destination || routes.empty()) continue;
        const auto peer = choose_peer(routes, *destination);
        if (!peer) continue;
        if (kept != i) {
            std::copy(packet.begin(), packet.end(), batch.packet_slot(kept).begin());
            sizes[kept] = sizes[i];
        }
        owners[kept++] = *peer;
    }
    for (std::size_t i = 0; i <= kept; ++i) {
        if (i < kept && run_peer && owners[i] == *run_peer) continue;
        if (run_peer) send_run(*peers[*run_peer], batch, run_start, i);
        if (i < kept) {
            run_peer = owners[i];
            run_start = i;
        }
    }
}

}  // namespace

void adapter_receive_loop(const PeerList& peers, const SharedFlag& stop, const SharedAdapter& adapter,
                          const SharedFlag& adapter_closed) {
    struct ClosedOnExit {
        const SharedFlag& flag;
        ~ClosedOnExit() { flag->store(true); }
    } closed_on_exit{adapter_closed};

    std::vector<PeerRoute> routes;
    for (const auto& peer : peers)
        routes.push_back(
            PeerRoute{peer->server ? std::optional<IpAddress>(peer->server->address) : std::nullopt, peer->allowed});
    Batch batch;
    int empty_reads = 0;
    while (!stop->load()) {
        std::size_t count = 0;
        bool failed = false;
        while (count < packet_batch) {
            const TunReceive received = adapter->receive(batch.packet_slot(count), batch.sizes[count]);
            if (received == TunReceive::packet) {
                ++count;
                continue;
            }
            failed = received == TunReceive::failed;
            break;
        }
        if (count > 0) {
            empty_reads = 0;
            send_batch(peers, routes, batch, count);
        }
        if (failed) break;
        if (count == packet_batch) continue;
        if (++empty_reads < attempts_before_waiting) continue;
        empty_reads = 0;
        if (adapter->wait_readable() != TunWait::readable) break;
    }
}

}  // namespace lark
