#pragma once
// mac1 and mac2 of handshake messages, and cookie replies: the ones a peer sends us when it is
// under load (consumed here, then used as the key of mac2 on our next handshake messages), and the
// ones we send when we are.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/ip_address.h"
#include "wireguard/clock.h"
#include "wireguard/crypto.h"
#include "wireguard/errors.h"

namespace lark::wireguard {

Hash32 mac1_key_for(const PublicKey& receiver_public_key);
Key32 cookie_key_for(const PublicKey& cookie_sender_public_key);

// Our side of handshake messages sent to the peer.
struct OutgoingCookieState {
    Hash32 mac1_key{};  // from the peer's public key
    Key32 cookie_key;   // from the peer's public key
    std::optional<Mac16> cookie;
    TimePoint cookie_received{};
    // The mac1 of the last handshake message we sent and its sender index, which a cookie reply
    // must answer; cleared when a reply has been taken.
    std::optional<Mac16> last_mac1;
    std::uint32_t last_sender_index = 0;
};

OutgoingCookieState make_outgoing_cookie_state(const PublicKey& peer_public_key);

// Fills mac1 and mac2 of a handshake message whose mac1 field starts at `mac1_offset` (mac2
// follows it). mac2 is zero unless a cookie younger than two minutes is held.
void add_macs(OutgoingCookieState& state, std::span<std::uint8_t> message, std::size_t mac1_offset,
              std::uint32_t sender_index, TimePoint now);

// Takes the cookie out of a 64-byte cookie reply to our last handshake message.
std::optional<ErrorKind> consume_cookie_reply(OutgoingCookieState& state, std::span<const std::uint8_t> message,
                                              TimePoint now);

// Our side of handshake messages received from the peer.
struct IncomingCookieState {
    Hash32 mac1_key{};  // from our public key
    Key32 cookie_key;   // from our public key
    Key32 secret;       // changed every two minutes
    std::optional<TimePoint> secret_created;
};

IncomingCookieState make_incoming_cookie_state(const PublicKey& own_public_key);

bool mac1_is_valid(const IncomingCookieState& state, std::span<const std::uint8_t> message, std::size_t mac1_offset);

// mac2 must be the MAC of the message under the cookie we would give the sender's address now.
bool mac2_is_valid(IncomingCookieState& state, std::span<const std::uint8_t> message, std::size_t mac1_offset,
                   const std::optional<IpAddress>& sender, TimePoint now);

// Writes a 64-byte cookie reply to the handshake message into `out`.
bool create_cookie_reply(IncomingCookieState& state, std::span<const std::uint8_t> message, std::size_t mac1_offset,
                         std::uint32_t message_sender_index, const std::optional<IpAddress>& sender, TimePoint now,
                         std::span<std::uint8_t> out);

}  // namespace lark::wireguard
