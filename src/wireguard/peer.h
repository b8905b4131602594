#pragma once
// One peer session: the handshake in both roles, transport keys, queued packets and the timers.
// Every operation writes its result into the caller's output buffer. The session guards itself
// with a mutex, so the network, tunnel and timer threads may call it at the same time.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "wireguard/clock.h"
#include "wireguard/cookie.h"
#include "wireguard/keypair.h"
#include "wireguard/noise_handshake.h"
#include "wireguard/peer_result.h"
#include "wireguard/tai64n.h"
#include "wireguard/timers.h"

namespace lark::wireguard {

struct PeerSettings {
    Key32 private_key;  // the interface's
    PublicKey peer_public_key{};
    std::optional<Key32> preshared_key;
    std::uint16_t persistent_keepalive_seconds = 0;  // 0 is off
    // Local session indices of this peer are this value plus a 16-bit part, so peers given
    // bases 65,536 apart never share one.
    std::uint32_t session_index = 0;
};

class Peer {
public:
    explicit Peer(const PeerSettings& settings, std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // An IP packet from the local system, or an empty one: without usable keys the packet waits
    // and a handshake initiation goes out (unless one is under way); with keys an empty packet
    // becomes a keepalive. The packet may lie inside `out` where a transport message carries it
    // (16 bytes in); it is then sealed where it lies.
    PeerResult encapsulate(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out);

    // A datagram from the peer's address `sender`. An empty datagram hands out the next packet
    // that waited for keys, if any. A transport message may be decrypted in place: `out` may
    // then be the datagram's own bytes from its 16th on (where its packet starts); the other
    // messages need an `out` apart from the datagram.
    PeerResult decapsulate(const std::optional<IpAddress>& sender, std::span<const std::uint8_t> datagram,
                           std::span<std::uint8_t> out);

    // The timer step: handshake retries, re-keying, keepalives, the expiry of keys.
    PeerResult update_timers(std::span<std::uint8_t> out);

    // Whole seconds since the last completed handshake in either role; none before the first.
    std::optional<std::chrono::seconds> time_since_last_handshake() const;

    // Under load, handshake messages without a valid mac2 get a cookie reply instead of an answer.
    void set_under_load(bool under_load);

    const PublicKey& public_key() const { return keys_.public_key; }

private:
    PeerResult send_initiation(std::span<std::uint8_t> out, TimePoint now, bool retry);
    PeerResult seal(Keypair& keypair, std::span<const std::uint8_t> packet, std::span<std::uint8_t> out, TimePoint now);
    PeerResult send_first_queued(std::span<std::uint8_t> out, TimePoint now);
    PeerResult handle_initiation(const std::optional<IpAddress>& sender, std::span<const std::uint8_t> message,
                                 std::span<std::uint8_t> out, TimePoint now);
    PeerResult handle_response(const std::optional<IpAddress>& sender, std::span<const std::uint8_t> message,
                               std::span<std::uint8_t> out, TimePoint now);
    PeerResult handle_cookie_reply(std::span<const std::uint8_t> message, TimePoint now);
    PeerResult handle_transport(std::span<const std::uint8_t> message, std::span<std::uint8_t> out, TimePoint now);
    // A cookie reply when under load and the handshake message lacks a valid mac2.
    std::optional<PeerResult> check_load(const std::optional<IpAddress>& sender, std::span<const std::uint8_t> message,
                                         std::size_t mac1_offset, std::uint32_t sender_index,
                                         std::span<std::uint8_t> out, TimePoint now);
    Keypair* sendable_keypair(TimePoint now) const;
    bool handshake_in_flight(TimePoint now) const;
    std::uint32_t new_local_index() const;
    void enqueue(std::span<const std::uint8_t> packet);
    void zero_key_material();

    mutable std::mutex mutex_;
    std::shared_ptr<const Clock> clock_;
    StaticKeys keys_;
    std::uint32_t index_base_;
    PeerTimers timers_;
    OutgoingCookieState outgoing_cookie_;
    IncomingCookieState incoming_cookie_;
    bool under_load_ = false;

    Keypairs keypairs_;
    std::optional<InitiationSent> initiation_;      // ours, waiting for its response
    std::optional<TimePoint> last_handshake_sent_;  // an initiation or a response
    TimePoint handshake_attempts_started_{};
    std::optional<Tai64n> last_received_timestamp_;
    std::optional<TimePoint> last_initiation_consumed_;
    std::optional<TimePoint> last_handshake_completed_;
    bool rekey_wanted_ = false;
    bool rekey_on_receive_done_ = false;
    std::deque<std::vector<std::uint8_t>> queue_;
};

}  // namespace lark::wireguard
