#include "wireguard/peer.h"

#include <algorithm>
#include <cstring>

#include "wireguard/constants.h"
#include "wireguard/messages.h"

namespace lark::wireguard {
namespace {

std::size_t padded_size(std::size_t size) { return (size + 15) / 16 * 16; }

std::uint16_t load_be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::chrono::milliseconds handshake_jitter() {
    std::uint8_t bytes[2];
    random_bytes(bytes);
    return std::chrono::milliseconds((bytes[0] << 8 | bytes[1]) % (rekey_timeout_jitter_max.count() + 1));
}

// The IP packet inside a decrypted data message, without the padding after it.
PeerResult tunnel_packet(std::span<std::uint8_t> plaintext) {
    if (plaintext.empty()) return PeerResult::failure(ErrorKind::malformed_packet);
    const int version = plaintext[0] >> 4;
    if (version == 4 && plaintext.size() >= 20) {
        const std::size_t length = load_be16(plaintext, 2);
        if (length < 20 || length > plaintext.size()) return PeerResult::failure(ErrorKind::malformed_packet);
        return PeerResult{
            ResultKind::write_to_tunnel_ipv4, plaintext.first(length), IpAddress::ipv4(plaintext.subspan<12, 4>()), {}};
    }
    if (version == 6 && plaintext.size() >= 40) {
        const std::size_t length = 40 + std::size_t{load_be16(plaintext, 4)};
        if (length > plaintext.size()) return PeerResult::failure(ErrorKind::malformed_packet);
        return PeerResult{
            ResultKind::write_to_tunnel_ipv6, plaintext.first(length), IpAddress::ipv6(plaintext.subspan<8, 16>()), {}};
    }
    return PeerResult::failure(ErrorKind::malformed_packet);
}

}  // namespace

Peer::Peer(const PeerSettings& settings, std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)),
      keys_(make_static_keys(settings.private_key, settings.peer_public_key, settings.preshared_key)),
      index_base_(settings.session_index),
      timers_(std::chrono::seconds(settings.persistent_keepalive_seconds)),
      outgoing_cookie_(make_outgoing_cookie_state(settings.peer_public_key)),
      incoming_cookie_(make_incoming_cookie_state(keys_.public_key)) {}

PeerResult Peer::encapsulate(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out) {
    std::lock_guard<std::mutex> hold(mutex_);
    const TimePoint now = clock_->now();
    if (Keypair* keypair = sendable_keypair(now)) {
        if (packet.empty()) return seal(*keypair, packet, out, now);
        if (!queue_.empty()) {
            // Packets that waited for these keys go first.
            enqueue(packet);
            return send_first_queued(out, now);
        }
        return seal(*keypair, packet, out, now);
    }
    if (!packet.empty()) enqueue(packet);
    if (handshake_in_flight(now)) return PeerResult::nothing();
    return send_initiation(out, now, false);
}

PeerResult Peer::decapsulate(const std::optional<IpAddress>& sender, std::span<const std::uint8_t> datagram,
                             std::span<std::uint8_t> out) {
    std::lock_guard<std::mutex> hold(mutex_);
    const TimePoint now = clock_->now();
    if (datagram.empty()) return send_first_queued(out, now);
    if (datagram.size() < 4) return PeerResult::failure(ErrorKind::malformed_message);
    switch (message_type(datagram)) {
        case static_cast<std::uint32_t>(MessageType::handshake_initiation):
            if (datagram.size() != initiation_layout::size) break;
            return handle_initiation(sender, datagram, out, now);
        case static_cast<std::uint32_t>(MessageType::handshake_response):
            if (datagram.size() != response_layout::size) break;
            return handle_response(sender, datagram, out, now);
        case static_cast<std::uint32_t>(MessageType::cookie_reply):
            if (datagram.size() != cookie_reply_layout::size) break;
            return handle_cookie_reply(datagram, now);
        case static_cast<std::uint32_t>(MessageType::transport_data):
            if (datagram.size() < transport_layout::min_size) break;
            return handle_transport(datagram, out, now);
        default: break;
    }
    return PeerResult::failure(ErrorKind::malformed_message);
}

PeerResult Peer::update_timers(std::span<std::uint8_t> out) {
    std::lock_guard<std::mutex> hold(mutex_);
    const TimePoint now = clock_->now();
    while (const auto event = timers_.take_expired(now)) {
        switch (*event) {
            case TimerEvent::zero_key_material: zero_key_material(); break;
            case TimerEvent::retransmit_handshake:
                if (now - handshake_attempts_started_ >= rekey_attempt_time) {
                    queue_.clear();
                    timers_.handshake_given_up(now);
                    break;
                }
                return send_initiation(out, now, true);
            case TimerEvent::new_handshake: return send_initiation(out, now, false);
            case TimerEvent::send_keepalive:
                if (Keypair* keypair = sendable_keypair(now)) return seal(*keypair, {}, out, now);
                break;
            case TimerEvent::persistent_keepalive:
                if (Keypair* keypair = sendable_keypair(now)) return seal(*keypair, {}, out, now);
                if (!handshake_in_flight(now)) return send_initiation(out, now, false);
                break;
        }
    }
    if (rekey_wanted_ && !handshake_in_flight(now)) return send_initiation(out, now, false);
    if (!queue_.empty() && sendable_keypair(now)) return send_first_queued(out, now);
    return PeerResult::nothing();
}

std::optional<std::chrono::seconds> Peer::time_since_last_handshake() const {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!last_handshake_completed_) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(clock_->now() - *last_handshake_completed_);
}

void Peer::set_under_load(bool under_load) {
    std::lock_guard<std::mutex> hold(mutex_);
    under_load_ = under_load;
}

PeerResult Peer::send_initiation(std::span<std::uint8_t> out, TimePoint now, bool retry) {
    const std::uint32_t local_index = new_local_index();
    auto sent = create_initiation(keys_, local_index, tai64n(clock_->wall_now()), out);
    if (!sent) return PeerResult::failure(sent.error());
    add_macs(outgoing_cookie_, out, initiation_layout::mac1, local_index, now);
    initiation_ = std::move(*sent);
    last_handshake_sent_ = now;
    rekey_wanted_ = false;
    if (!retry) handshake_attempts_started_ = now;
    timers_.any_authenticated_packet_traversal(now);
    timers_.any_authenticated_packet_sent();
    timers_.handshake_initiated(now, handshake_jitter());
    return PeerResult::to_network(out.first(initiation_layout::size));
}

PeerResult Peer::seal(Keypair& keypair, std::span<const std::uint8_t> packet, std::span<std::uint8_t> out,
                      TimePoint now) {
    namespace at = transport_layout;
    if (out.size() < at::packet + packet.size() + aead_tag_size)
        return PeerResult::failure(ErrorKind::buffer_too_small);
    const std::size_t body = std::min(padded_size(packet.size()), out.size() - at::packet - aead_tag_size);
    const std::uint64_t counter = keypair.sending_counter;
    store_message_type(out, MessageType::transport_data);
    store_le32(out, at::receiver, keypair.remote_index);
    store_le64(out, at::counter, counter);
    // A packet already placed where it is sealed (as the tunnel's send path does) is not moved.
    if (!packet.empty() && packet.data() != out.data() + at::packet)
        std::memmove(out.data() + at::packet, packet.data(), packet.size());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(at::packet + packet.size()),
              out.begin() + static_cast<std::ptrdiff_t>(at::packet + body), std::uint8_t{0});
    const auto sealed = out.subspan(at::packet, body + aead_tag_size);
    if (!keypair.sending.seal(counter, sealed.first(body), sealed))
        return PeerResult::failure(ErrorKind::key_agreement_failed);
    ++keypair.sending_counter;
    if (!packet.empty()) timers_.data_sent(now);
    timers_.any_authenticated_packet_sent();
    timers_.any_authenticated_packet_traversal(now);
    if (keypair.wants_rekey_after_send(now)) rekey_wanted_ = true;
    return PeerResult::to_network(out.first(at::packet + sealed.size()));
}

PeerResult Peer::send_first_queued(std::span<std::uint8_t> out, TimePoint now) {
    Keypair* keypair = sendable_keypair(now);
    if (queue_.empty() || !keypair) return PeerResult::nothing();
    const std::vector<std::uint8_t> packet = std::move(queue_.front());
    queue_.pop_front();
    return seal(*keypair, packet, out, now);
}

std::optional<PeerResult> Peer::check_load(const std::optional<IpAddress>& sender,
                                           std::span<const std::uint8_t> message, std::size_t mac1_offset,
                                           std::uint32_t sender_index, std::span<std::uint8_t> out, TimePoint now) {
    if (!under_load_ || mac2_is_valid(incoming_cookie_, message, mac1_offset, sender, now)) return std::nullopt;
    if (!create_cookie_reply(incoming_cookie_, message, mac1_offset, sender_index, sender, now, out))
        return PeerResult::failure(ErrorKind::buffer_too_small);
    return PeerResult::to_network(out.first(cookie_reply_layout::size));
}

PeerResult Peer::handle_initiation(const std::optional<IpAddress>& sender, std::span<const std::uint8_t> message,
                                   std::span<std::uint8_t> out, TimePoint now) {
    namespace at = initiation_layout;
    if (!mac1_is_valid(incoming_cookie_, message, at::mac1)) return PeerResult::failure(ErrorKind::invalid_mac);
    if (auto cookie_reply = check_load(sender, message, at::mac1, load_le32(message, at::sender), out, now))
        return *cookie_reply;
    auto consumed = consume_initiation(keys_, message);
    if (!consumed) return PeerResult::failure(consumed.error());
    if (last_received_timestamp_ && !is_after(consumed->timestamp, *last_received_timestamp_))
        return PeerResult::failure(ErrorKind::stale_timestamp);
    if (last_initiation_consumed_ && now - *last_initiation_consumed_ < handshake_initiation_rate)
        return PeerResult::failure(ErrorKind::handshake_flood);

    const std::uint32_t local_index = new_local_index();
    auto session = create_response(keys_, *consumed, local_index, out);
    if (!session) return PeerResult::failure(session.error());
    add_macs(outgoing_cookie_, out, response_layout::mac1, local_index, now);
    last_received_timestamp_ = consumed->timestamp;
    last_initiation_consumed_ = now;
    // These keys wait in `next` until the initiator's first data message confirms them.
    keypairs_.next = std::make_unique<Keypair>(*session, local_index, consumed->remote_index, false, now);
    last_handshake_sent_ = now;
    timers_.any_authenticated_packet_received();
    timers_.session_derived(now);
    timers_.any_authenticated_packet_traversal(now);
    timers_.any_authenticated_packet_sent();
    return PeerResult::to_network(out.first(response_layout::size));
}

PeerResult Peer::handle_response(const std::optional<IpAddress>& sender, std::span<const std::uint8_t> message,
                                 std::span<std::uint8_t> out, TimePoint now) {
    namespace at = response_layout;
    if (!mac1_is_valid(incoming_cookie_, message, at::mac1)) return PeerResult::failure(ErrorKind::invalid_mac);
    if (!initiation_ || load_le32(message, at::receiver) != initiation_->local_index)
        return PeerResult::failure(ErrorKind::unknown_receiver);
    if (auto cookie_reply = check_load(sender, message, at::mac1, load_le32(message, at::sender), out, now))
        return *cookie_reply;
    auto session = consume_response(keys_, *initiation_, message);
    if (!session) return PeerResult::failure(session.error());

    auto keypair =
        std::make_unique<Keypair>(*session, initiation_->local_index, load_le32(message, at::sender), true, now);
    initiation_.reset();
    if (keypairs_.next) keypairs_.previous = std::move(keypairs_.next);
    else keypairs_.previous = std::move(keypairs_.current);
    keypairs_.current = std::move(keypair);
    last_handshake_completed_ = now;
    rekey_wanted_ = false;
    rekey_on_receive_done_ = false;
    timers_.any_authenticated_packet_traversal(now);
    timers_.any_authenticated_packet_received();
    timers_.handshake_complete();
    timers_.session_derived(now);
    // The keepalive confirms the new keys to the responder.
    return seal(*keypairs_.current, {}, out, now);
}

PeerResult Peer::handle_cookie_reply(std::span<const std::uint8_t> message, TimePoint now) {
    if (const auto error = consume_cookie_reply(outgoing_cookie_, message, now)) return PeerResult::failure(*error);
    return PeerResult::nothing();
}

PeerResult Peer::handle_transport(std::span<const std::uint8_t> message, std::span<std::uint8_t> out, TimePoint now) {
    namespace at = transport_layout;
    Keypair* keypair = keypairs_.find(load_le32(message, at::receiver));
    if (!keypair) return PeerResult::failure(ErrorKind::unknown_receiver);
    if (keypair->is_expired(now)) return PeerResult::failure(ErrorKind::expired_keys);
    const std::uint64_t counter = load_le64(message, at::counter);
    if (!keypair->receiving_window.may_accept(counter)) return PeerResult::failure(ErrorKind::replayed_packet);
    const std::size_t plaintext_size = message.size() - at::packet - aead_tag_size;
    if (out.size() < plaintext_size) return PeerResult::failure(ErrorKind::buffer_too_small);
    const auto plaintext = out.first(plaintext_size);
    if (!keypair->receiving.open(counter, message.subspan(at::packet), plaintext))
        return PeerResult::failure(ErrorKind::decryption_failed);
    if (!keypair->receiving_window.accept(counter)) return PeerResult::failure(ErrorKind::replayed_packet);

    if (keypair == keypairs_.next.get()) {
        keypairs_.previous = std::move(keypairs_.current);
        keypairs_.current = std::move(keypairs_.next);
        last_handshake_completed_ = now;
        rekey_on_receive_done_ = false;
        timers_.handshake_complete();
    }
    timers_.any_authenticated_packet_received();
    timers_.any_authenticated_packet_traversal(now);
    if (keypair == keypairs_.current.get() && keypair->we_initiated && !rekey_on_receive_done_ &&
        now - keypair->created >= rekey_on_receive_time) {
        rekey_on_receive_done_ = true;
        rekey_wanted_ = true;
    }
    if (plaintext.empty()) return PeerResult::nothing();  // a keepalive
    PeerResult result = tunnel_packet(plaintext);
    if (result.kind != ResultKind::error) timers_.data_received(now);
    return result;
}

Keypair* Peer::sendable_keypair(TimePoint now) const {
    Keypair* keypair = keypairs_.current.get();
    return keypair && keypair->can_send(now) ? keypair : nullptr;
}

bool Peer::handshake_in_flight(TimePoint now) const {
    return last_handshake_sent_ && now - *last_handshake_sent_ < rekey_timeout;
}

std::uint32_t Peer::new_local_index() const {
    for (;;) {
        std::uint8_t bytes[2];
        random_bytes(bytes);
        const std::uint32_t index = index_base_ + static_cast<std::uint32_t>(bytes[0] << 8 | bytes[1]);
        if (keypairs_.uses_index(index)) continue;
        if (initiation_ && initiation_->local_index == index) continue;
        return index;
    }
}

void Peer::enqueue(std::span<const std::uint8_t> packet) {
    if (queue_.size() >= max_queued_packets) queue_.pop_front();
    queue_.emplace_back(packet.begin(), packet.end());
}

void Peer::zero_key_material() {
    keypairs_.clear();
    initiation_.reset();
    queue_.clear();
}

}  // namespace lark::wireguard
