#include "wireguard/timers.h"

#include "wireguard/constants.h"

namespace lark::wireguard {
namespace {

bool take_if_due(std::optional<TimePoint>& deadline, TimePoint now) {
    if (!deadline || now < *deadline) return false;
    deadline.reset();
    return true;
}

}  // namespace

void PeerTimers::data_sent(TimePoint now) {
    if (!new_handshake_) new_handshake_ = now + keepalive_timeout + rekey_timeout;
}

void PeerTimers::data_received(TimePoint now) {
    if (!send_keepalive_) send_keepalive_ = now + keepalive_timeout;
}

void PeerTimers::any_authenticated_packet_sent() { send_keepalive_.reset(); }

void PeerTimers::any_authenticated_packet_received() { new_handshake_.reset(); }

void PeerTimers::any_authenticated_packet_traversal(TimePoint now) {
    if (persistent_keepalive_.count() > 0) persistent_keepalive_due_ = now + persistent_keepalive_;
}

void PeerTimers::handshake_initiated(TimePoint now, std::chrono::milliseconds jitter) {
    retransmit_handshake_ = now + rekey_timeout + jitter;
}

void PeerTimers::handshake_complete() { retransmit_handshake_.reset(); }

void PeerTimers::session_derived(TimePoint now) { zero_key_material_ = now + zero_key_material_time; }

void PeerTimers::handshake_given_up(TimePoint now) {
    retransmit_handshake_.reset();
    new_handshake_.reset();
    if (!zero_key_material_) zero_key_material_ = now + zero_key_material_time;
}

std::optional<TimerEvent> PeerTimers::take_expired(TimePoint now) {
    if (take_if_due(zero_key_material_, now)) return TimerEvent::zero_key_material;
    if (take_if_due(retransmit_handshake_, now)) return TimerEvent::retransmit_handshake;
    if (take_if_due(new_handshake_, now)) return TimerEvent::new_handshake;
    if (take_if_due(send_keepalive_, now)) return TimerEvent::send_keepalive;
    if (take_if_due(persistent_keepalive_due_, now)) return TimerEvent::persistent_keepalive;
    return std::nullopt;
}

}  // namespace lark::wireguard
