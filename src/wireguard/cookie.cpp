#include "wireguard/cookie.h"

#include <algorithm>
#include <cstring>

#include "wireguard/constants.h"
#include "wireguard/messages.h"
#include "wireguard/xchacha.h"

namespace lark::wireguard {
namespace {

ByteView label(const char* text) { return ByteView(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)); }

Key32 as_key(const Hash32& hash) { return Key32(std::span<const std::uint8_t, 32>(hash)); }

Mac16 read_mac(std::span<const std::uint8_t> message, std::size_t at) {
    Mac16 mac{};
    std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(at), mac.size(), mac.begin());
    return mac;
}

Mac16 cookie_for(IncomingCookieState& state, const std::optional<IpAddress>& sender, TimePoint now) {
    if (!state.secret_created || now - *state.secret_created >= cookie_refresh_time) {
        state.secret = random_private_key();
        state.secret_created = now;
    }
    return blake2s_mac(state.secret.span(), sender ? sender->view() : ByteView{});
}

}  // namespace

Hash32 mac1_key_for(const PublicKey& receiver_public_key) {
    return blake2s_hash({label(label_mac1), receiver_public_key});
}

Key32 cookie_key_for(const PublicKey& cookie_sender_public_key) {
    return as_key(blake2s_hash({label(label_cookie), cookie_sender_public_key}));
}

OutgoingCookieState make_outgoing_cookie_state(const PublicKey& peer_public_key) {
    OutgoingCookieState state;
    state.mac1_key = mac1_key_for(peer_public_key);
    state.cookie_key = cookie_key_for(peer_public_key);
    return state;
}

void add_macs(OutgoingCookieState& state, std::span<std::uint8_t> message, std::size_t mac1_offset,
              std::uint32_t sender_index, TimePoint now) {
    const std::size_t mac2_offset = mac1_offset + 16;
    const Mac16 mac1 = blake2s_mac(state.mac1_key, message.first(mac1_offset));
    std::copy(mac1.begin(), mac1.end(), message.begin() + static_cast<std::ptrdiff_t>(mac1_offset));
    state.last_mac1 = mac1;
    state.last_sender_index = sender_index;
    Mac16 mac2{};
    if (state.cookie && now - state.cookie_received < cookie_refresh_time)
        mac2 = blake2s_mac(*state.cookie, message.first(mac2_offset));
    std::copy(mac2.begin(), mac2.end(), message.begin() + static_cast<std::ptrdiff_t>(mac2_offset));
}

std::optional<ErrorKind> consume_cookie_reply(OutgoingCookieState& state, std::span<const std::uint8_t> message,
                                              TimePoint now) {
    namespace at = cookie_reply_layout;
    if (message.size() != at::size) return ErrorKind::malformed_message;
    if (!state.last_mac1 || load_le32(message, at::receiver) != state.last_sender_index)
        return ErrorKind::unknown_receiver;
    XNonce nonce{};
    std::copy_n(message.begin() + at::nonce, nonce.size(), nonce.begin());
    Mac16 cookie{};
    if (!xaead_open(state.cookie_key, nonce, message.subspan(at::encrypted_cookie, 16 + aead_tag_size),
                    *state.last_mac1, cookie))
        return ErrorKind::decryption_failed;
    state.cookie = cookie;
    state.cookie_received = now;
    state.last_mac1.reset();
    return std::nullopt;
}

IncomingCookieState make_incoming_cookie_state(const PublicKey& own_public_key) {
    IncomingCookieState state;
    state.mac1_key = mac1_key_for(own_public_key);
    state.cookie_key = cookie_key_for(own_public_key);
    return state;
}

bool mac1_is_valid(const IncomingCookieState& state, std::span<const std::uint8_t> message, std::size_t mac1_offset) {
    const Mac16 expected = blake2s_mac(state.mac1_key, message.first(mac1_offset));
    return equal_in_constant_time(expected, read_mac(message, mac1_offset));
}

bool mac2_is_valid(IncomingCookieState& state, std::span<const std::uint8_t> message, std::size_t mac1_offset,
                   const std::optional<IpAddress>& sender, TimePoint now) {
    const std::size_t mac2_offset = mac1_offset + 16;
    const Mac16 cookie = cookie_for(state, sender, now);
    const Mac16 expected = blake2s_mac(cookie, message.first(mac2_offset));
    return equal_in_constant_time(expected, read_mac(message, mac2_offset));
}

bool create_cookie_reply(IncomingCookieState& state, std::span<const std::uint8_t> message, std::size_t mac1_offset,
                         std::uint32_t message_sender_index, const std::optional<IpAddress>& sender, TimePoint now,
                         std::span<std::uint8_t> out) {
    namespace at = cookie_reply_layout;
    if (out.size() < at::size) return false;
    const Mac16 cookie = cookie_for(state, sender, now);
    std::fill(out.begin(), out.begin() + at::size, std::uint8_t{0});
    store_message_type(out, MessageType::cookie_reply);
    store_le32(out, at::receiver, message_sender_index);
    XNonce nonce{};
    random_bytes(nonce);
    std::copy(nonce.begin(), nonce.end(), out.begin() + at::nonce);
    return xaead_seal(state.cookie_key, nonce, cookie, read_mac(message, mac1_offset),
                      out.subspan(at::encrypted_cookie, 16 + aead_tag_size));
}

}  // namespace lark::wireguard
