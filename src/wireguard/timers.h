#pragma once
// The protocol's timers for one peer, as deadlines that the peer's timer step checks. Each event
// function says when the peer must call it; `take_expired` hands out one expired timer at a time.
#include <chrono>
#include <cstdint>
#include <optional>

#include "wireguard/clock.h"

namespace lark::wireguard {

enum class TimerEvent {
    zero_key_material,
    retransmit_handshake,
    new_handshake,
    send_keepalive,
    persistent_keepalive,
};

class PeerTimers {
public:
    explicit PeerTimers(std::chrono::seconds persistent_keepalive) : persistent_keepalive_(persistent_keepalive) {}

    // After a data packet with content (not a keepalive) was sent.
    void data_sent(TimePoint now);
    // After a data packet with content was received and authenticated.
    void data_received(TimePoint now);
    // After any authenticated packet (data, keepalive, handshake message) was sent.
    void any_authenticated_packet_sent();
    // After any authenticated packet was received.
    void any_authenticated_packet_received();
    // After any authenticated packet was sent or received.
    void any_authenticated_packet_traversal(TimePoint now);
    // After a handshake initiation was sent.
    void handshake_initiated(TimePoint now, std::chrono::milliseconds jitter);
    // After a handshake completed: the response was taken, or the responder saw the first data.
    void handshake_complete();
    // After new transport keys were derived, on either side.
    void session_derived(TimePoint now);
    // After the handshake attempts were given up.
    void handshake_given_up(TimePoint now);

    std::optional<TimerEvent> take_expired(TimePoint now);

private:
    std::chrono::seconds persistent_keepalive_;
    std::optional<TimePoint> zero_key_material_;
    std::optional<TimePoint> retransmit_handshake_;
    std::optional<TimePoint> new_handshake_;
    std::optional<TimePoint> send_keepalive_;
    std::optional<TimePoint> persistent_keepalive_due_;
};

}  // namespace lark::wireguard
