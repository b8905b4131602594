#include <sys/socket.h>
#include <sys/uio.h>

#include <vector>

#include "vpnengine/engine_threads.h"
#include "vpnengine/packet_routing.h"
#include "wireguard/messages.h"

namespace lark {
namespace {

constexpr std::size_t packet_buffer_size = 65535;
// A datagram slot: the transport header, a packet of at most 65,535 bytes, its padding to 16
// bytes and the tag. The packet is placed at the header's end and sealed where it lies.
constexpr std::size_t slot_size = wireguard::transport_layout::packet + packet_buffer_size + 15 + 16;
// Datagrams encapsulated before they are sent together: a busy tunnel sends a run of datagrams
// (the segments of about two large segments from the kernel) with few system calls.
constexpr std::size_t datagram_batch = 96;
// Reads that find no packet before the thread waits for the adapter.
constexpr int attempts_before_waiting = 5;

struct Batch {
    Batch()
        : read(packet_buffer_size, 0),
          slots(datagram_batch * slot_size, 0),
          sizes(datagram_batch, 0),
          owners(datagram_batch, 0),
          pieces(datagram_batch),
          messages(datagram_batch) {}

    std::span<std::uint8_t> slot(std::size_t i) { return {slots.data() + i * slot_size, slot_size}; }
    // Where the packet of slot i is placed.
    std::span<std::uint8_t> packet_room(std::size_t i) {
        return slot(i).subspan(wireguard::transport_layout::packet, packet_buffer_size);
    }

    std::vector<std::uint8_t> read;  // one packet (or large segment) as read from the adapter
    std::vector<std::uint8_t> slots;
    std::size_t count = 0;            // slots in use
    std::vector<std::size_t> sizes;   // of each slot's packet
    std::vector<std::size_t> owners;  // the chosen peer of each slot's packet
    std::vector<struct iovec> pieces;
    std::vector<struct mmsghdr> messages;
};

// Encapsulates the packets of slots [first, last) for one peer under its session lock, each
// sealed in its own slot, and sends what the session produced before the lock is released.
void send_run(PeerLink& peer, Batch& batch, std::size_t first, std::size_t last) {
    auto session = peer.session.lock();
    if (!session) return;
    std::size_t ready = 0;
    for (std::size_t i = first; i < last; ++i) {
        const auto packet = std::span<const std::uint8_t>(batch.packet_room(i).first(batch.sizes[i]));
        const wireguard::PeerResult result = (*session)->encapsulate(packet, batch.slot(i));
        if (result.kind != wireguard::ResultKind::write_to_network) continue;
        batch.pieces[ready] = {result.bytes.data(), result.bytes.size()};
        batch.messages[ready] = {};
        batch.messages[ready].msg_hdr.msg_iov = &batch.pieces[ready];
        batch.messages[ready].msg_hdr.msg_iovlen = 1;
        ++ready;
    }
    send_datagrams(peer, std::span<struct mmsghdr>(batch.messages.data(), ready));
}

// Sends the batch's packets and empties it; consecutive packets for the same peer go out together.
void send_batch(const PeerList& peers, Batch& batch) {
    std::size_t run_start = 0;
    for (std::size_t i = 1; i <= batch.count; ++i) {
        if (i < batch.count && batch.owners[i] == batch.owners[run_start]) continue;
        send_run(*peers[batch.owners[run_start]], batch, run_start, i);
        run_start = i;
    }
    batch.count = 0;
}

// Places the packet just read (cut into its segments when it is a large segment) into the
// batch for its peer, sending the batch first whenever it is full. A packet that goes nowhere is
// dropped.
void place_packet(const PeerList& peers, std::span<const PeerRoute> routes, Batch& batch, std::size_t size,
                  const std::optional<TcpSplit>& split) {
    const auto packet = std::span<const std::uint8_t>(batch.read.data(), size);
    const auto destination = packet_destination(packet);
    if (!destination) return;
    const auto peer = choose_peer(routes, *destination);
    if (!peer) return;
    const std::size_t pieces = split ? split->count : 1;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        if (batch.count == datagram_batch) send_batch(peers, batch);
        const std::size_t i = batch.count++;
        if (split) {
            batch.sizes[i] = write_tcp_segment(packet, *split, piece, batch.packet_room(i));
        } else {
            std::copy(packet.begin(), packet.end(), batch.packet_room(i).begin());
            batch.sizes[i] = size;
        }
        batch.owners[i] = *peer;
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
        bool failed = false;
        bool drained = false;
        // Reads until the adapter has nothing more or the batch is about full, then sends.
        while (batch.count + 1 < datagram_batch) {
            std::size_t size = 0;
            std::optional<TcpSplit> split;
            const TunReceive received = adapter->receive(batch.read, size, split);
            if (received != TunReceive::packet) {
                failed = received == TunReceive::failed;
                drained = true;
                break;
            }
            if (!routes.empty()) place_packet(peers, routes, batch, size, split);
        }
        const bool sent_any = batch.count > 0;
        if (sent_any) send_batch(peers, batch);
        if (failed) break;
        if (!drained) continue;
        if (sent_any) {
            empty_reads = 0;
            continue;
        }
        if (++empty_reads < attempts_before_waiting) continue;
        empty_reads = 0;
        if (adapter->wait_readable() != TunWait::readable) break;
    }
}

}  // namespace lark
