#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "wireguard/constants.h"
#include "wireguard/messages.h"
#include "wireguard/peer.h"

namespace lark::wireguard {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const IpAddress address_a = IpAddress::ipv4(std::array<std::uint8_t, 4>{198, 18, 0, 1});
const IpAddress address_b = IpAddress::ipv4(std::array<std::uint8_t, 4>{198, 18, 0, 2});

Bytes ipv4_packet(std::array<std::uint8_t, 4> source, std::array<std::uint8_t, 4> destination, std::size_t payload) {
    Bytes packet(20 + payload, 0x5a);
    packet[0] = 0x45;
    packet[1] = 0;
    packet[2] = static_cast<std::uint8_t>(packet.size() >> 8);
    packet[3] = static_cast<std::uint8_t>(packet.size());
    packet[8] = 64;
    packet[9] = 17;
    std::copy(source.begin(), source.end(), packet.begin() + 12);
    std::copy(destination.begin(), destination.end(), packet.begin() + 16);
    return packet;
}

Bytes ipv6_packet(std::size_t payload) {
    Bytes packet(40 + payload, 0x33);
    packet[0] = 0x60;
    packet[4] = static_cast<std::uint8_t>(payload >> 8);
    packet[5] = static_cast<std::uint8_t>(payload);
    for (int i = 0; i < 16; ++i) packet[8 + i] = static_cast<std::uint8_t>(0x20 + i);
    return packet;
}

Bytes bytes_of(const PeerResult& result) { return Bytes(result.bytes.begin(), result.bytes.end()); }

std::uint32_t type_of(const Bytes& message) { return message.size() >= 4 ? message_type(message) : 0; }

Key32 new_private_key() { return random_private_key(); }

PublicKey public_of(const Key32& key) { return *x25519_public_key(key); }

class PeerPair : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Key32 key_a = new_private_key();
    Key32 key_b = new_private_key();
    Key32 preshared = new_private_key();
    std::unique_ptr<Peer> a;
    std::unique_ptr<Peer> b;
    Bytes out = Bytes(65535);

    void SetUp() override { make_peers(0, 0); }

    void make_peers(std::uint16_t keepalive_a, std::uint16_t keepalive_b) {
        a = std::make_unique<Peer>(PeerSettings{key_a, public_of(key_b), preshared, keepalive_a, 65536}, clock);
        b = std::make_unique<Peer>(PeerSettings{key_b, public_of(key_a), preshared, keepalive_b, 131072}, clock);
    }

    // Datagrams are copied out of the shared buffer before the next call overwrites it.
    PeerResult send(Peer& peer, const Bytes& packet) { return peer.encapsulate(packet, out); }
    PeerResult receive(Peer& peer, const IpAddress& from, const Bytes& datagram) {
        return peer.decapsulate(from, datagram, out);
    }
    Bytes timer_datagram(Peer& peer) {
        const PeerResult result = peer.update_timers(out);
        return result.kind == ResultKind::write_to_network ? bytes_of(result) : Bytes{};
    }

    // a starts; b answers; a confirms with a keepalive.
    void handshake() {
        const Bytes initiation = bytes_of(send(*a, {}));
        ASSERT_EQ(type_of(initiation), 1u);
        const Bytes response = bytes_of(receive(*b, address_a, initiation));
        ASSERT_EQ(type_of(response), 2u);
        const PeerResult confirmation = receive(*a, address_b, response);
        ASSERT_EQ(confirmation.kind, ResultKind::write_to_network);
        const Bytes keepalive = bytes_of(confirmation);
        ASSERT_EQ(keepalive.size(), 32u);
        ASSERT_EQ(receive(*b, address_a, keepalive).kind, ResultKind::done);
    }

    // Sends a packet from one peer and checks that the other hands it to its tunnel.
    void expect_delivered(Peer& from, Peer& to, const IpAddress& from_address, const Bytes& packet) {
        const PeerResult sealed = send(from, packet);
        ASSERT_EQ(sealed.kind, ResultKind::write_to_network);
        const Bytes datagram = bytes_of(sealed);
        EXPECT_EQ(type_of(datagram), 4u);
        EXPECT_EQ(datagram.size() % 16, 0u);
        const PeerResult opened = receive(to, from_address, datagram);
        ASSERT_NE(opened.kind, ResultKind::error) << error_text(opened.error);
        EXPECT_EQ(bytes_of(opened), packet);
    }
};

TEST_F(PeerPair, HandshakeThenDataBothWays) {
    EXPECT_FALSE(a->time_since_last_handshake());
    handshake();
    EXPECT_EQ(a->time_since_last_handshake(), 0s);
    EXPECT_EQ(b->time_since_last_handshake(), 0s);

    const Bytes to_b = ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 61);
    const PeerResult sealed = send(*a, to_b);
    ASSERT_EQ(sealed.kind, ResultKind::write_to_network);
    const PeerResult opened = receive(*b, address_a, bytes_of(sealed));
    ASSERT_EQ(opened.kind, ResultKind::write_to_tunnel_ipv4);
    EXPECT_EQ(bytes_of(opened), to_b);
    EXPECT_EQ(opened.source, IpAddress::ipv4(std::array<std::uint8_t, 4>{10, 0, 0, 1}));

    const Bytes to_a = ipv6_packet(100);
    const PeerResult sealed_back = send(*b, to_a);
    ASSERT_EQ(sealed_back.kind, ResultKind::write_to_network);
    const PeerResult opened_back = receive(*a, address_b, bytes_of(sealed_back));
    ASSERT_EQ(opened_back.kind, ResultKind::write_to_tunnel_ipv6);
    EXPECT_EQ(bytes_of(opened_back), to_a);
    EXPECT_EQ(opened_back.source.view()[0], 0x20);
    EXPECT_TRUE(opened_back.source.is_ipv6());

    clock->advance(12s + 300ms);
    EXPECT_EQ(a->time_since_last_handshake(), 12s);
}

TEST_F(PeerPair, MessagesHaveTheProtocolSizesAndIndices) {
    const Bytes initiation = bytes_of(send(*a, {}));
    ASSERT_EQ(initiation.size(), 148u);
    const std::uint32_t index_a = load_le32(initiation, 4);
    EXPECT_GE(index_a, 65536u);
    EXPECT_LT(index_a, 131072u);
    // mac2 stays zero without a cookie.
    EXPECT_EQ(Bytes(initiation.begin() + 132, initiation.end()), Bytes(16, 0));

    const Bytes response = bytes_of(receive(*b, address_a, initiation));
    ASSERT_EQ(response.size(), 92u);
    const std::uint32_t index_b = load_le32(response, 4);
    EXPECT_GE(index_b, 131072u);
    EXPECT_LT(index_b, 196608u);
    EXPECT_EQ(load_le32(response, 8), index_a);

    const Bytes keepalive = bytes_of(receive(*a, address_b, response));
    EXPECT_EQ(load_le32(keepalive, 4), index_b);
    EXPECT_EQ(load_le64(keepalive, 8), 0u);
}

TEST_F(PeerPair, AnEmptyPacketIsAKeepaliveOnceKeysExist) {
    handshake();
    const PeerResult keepalive = send(*a, {});
    ASSERT_EQ(keepalive.kind, ResultKind::write_to_network);
    EXPECT_EQ(keepalive.bytes.size(), 32u);
    EXPECT_EQ(receive(*b, address_a, bytes_of(keepalive)).kind, ResultKind::done);
}

TEST_F(PeerPair, NoSecondInitiationWhileOneIsUnderWay) {
    ASSERT_EQ(send(*a, {}).kind, ResultKind::write_to_network);
    EXPECT_EQ(send(*a, {}).kind, ResultKind::done);
    EXPECT_EQ(send(*a, ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 8)).kind, ResultKind::done);
    clock->advance(rekey_timeout);
    EXPECT_EQ(send(*a, {}).kind, ResultKind::write_to_network);
}

TEST_F(PeerPair, ReplayedDataIsRefused) {
    handshake();
    const Bytes datagram = bytes_of(send(*a, ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 10)));
    EXPECT_EQ(receive(*b, address_a, datagram).kind, ResultKind::write_to_tunnel_ipv4);
    const PeerResult again = receive(*b, address_a, datagram);
    EXPECT_EQ(again.kind, ResultKind::error);
    EXPECT_EQ(again.error, ErrorKind::replayed_packet);
}

TEST_F(PeerPair, DamagedDataIsRefused) {
    handshake();
    Bytes datagram = bytes_of(send(*a, ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 10)));
    datagram[20] ^= 0x80;
    EXPECT_EQ(receive(*b, address_a, datagram).error, ErrorKind::decryption_failed);
    datagram[20] ^= 0x80;
    datagram[4] ^= 0x01;  // no session has this index
    EXPECT_EQ(receive(*b, address_a, datagram).error, ErrorKind::unknown_receiver);
}

TEST_F(PeerPair, AResponderRefusesAnotherStaticKey) {
    const Key32 stranger = new_private_key();
    Peer impostor(PeerSettings{stranger, public_of(key_b), {}, 0, 65536}, clock);
    const Bytes initiation = bytes_of(impostor.encapsulate({}, out));
    const PeerResult refused = receive(*b, address_a, initiation);
    EXPECT_EQ(refused.kind, ResultKind::error);
    EXPECT_EQ(refused.error, ErrorKind::wrong_static_key);
    EXPECT_FALSE(b->time_since_last_handshake());
    // The configured peer still gets through.
    handshake();
}

TEST_F(PeerPair, AWrongPresharedKeyFailsTheResponse) {
    b = std::make_unique<Peer>(PeerSettings{key_b, public_of(key_a), new_private_key(), 0, 131072}, clock);
    const Bytes initiation = bytes_of(send(*a, {}));
    const Bytes response = bytes_of(receive(*b, address_a, initiation));
    ASSERT_EQ(type_of(response), 2u);
    EXPECT_EQ(receive(*a, address_b, response).error, ErrorKind::decryption_failed);
}

TEST_F(PeerPair, AReplayedInitiationIsRefused) {
    const Bytes initiation = bytes_of(send(*a, {}));
    ASSERT_EQ(type_of(bytes_of(receive(*b, address_a, initiation))), 2u);
    clock->advance(1s);
    EXPECT_EQ(receive(*b, address_a, initiation).error, ErrorKind::stale_timestamp);
}

TEST_F(PeerPair, HandshakeMessagesNeedMac1) {
    Bytes initiation = bytes_of(send(*a, {}));
    initiation[120] ^= 1;
    EXPECT_EQ(receive(*b, address_a, initiation).error, ErrorKind::invalid_mac);
    initiation[120] ^= 1;
    initiation[50] ^= 1;  // inside the encrypted static key: mac1 covers it
    EXPECT_EQ(receive(*b, address_a, initiation).error, ErrorKind::invalid_mac);
}

TEST_F(PeerPair, MalformedDatagramsAreRefused) {
    const Bytes cases[] = {
        Bytes{1},
        Bytes(147, 0),
        Bytes{1, 0, 0, 1},        // reserved bytes set
        Bytes{9, 0, 0, 0, 1, 2},  // unknown type
        Bytes{4, 0, 0, 0},        // data shorter than a keepalive
    };
    for (const Bytes& datagram : cases)
        EXPECT_EQ(receive(*b, address_a, datagram).error, ErrorKind::malformed_message) << datagram.size();
    EXPECT_EQ(receive(*b, address_a, {}).kind, ResultKind::done);
}

TEST_F(PeerPair, RekeysAfterRekeyAfterTime) {
    handshake();
    const Bytes packet = ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 20);
    const Bytes first = bytes_of(send(*a, packet));
    const std::uint32_t first_index = load_le32(first, 4);
    const Bytes first_from_b = bytes_of(send(*b, packet));
    const std::uint32_t first_index_of_a = load_le32(first_from_b, 4);
    // Answered traffic: no handshake is due for lack of an answer.
    ASSERT_EQ(bytes_of(receive(*a, address_b, first_from_b)), packet);

    clock->advance(rekey_after_time - 1s);
    EXPECT_EQ(send(*a, packet).kind, ResultKind::write_to_network);
    EXPECT_EQ(timer_datagram(*a), Bytes{});

    clock->advance(1s);
    // The packet still goes out with the old keys; the timer step then starts the new handshake.
    const Bytes old_keys = bytes_of(send(*a, packet));
    EXPECT_EQ(load_le32(old_keys, 4), first_index);
    const Bytes initiation = timer_datagram(*a);
    ASSERT_EQ(type_of(initiation), 1u);
    const Bytes response = bytes_of(receive(*b, address_a, initiation));
    ASSERT_EQ(type_of(response), 2u);
    // Until the initiator confirms, the responder keeps sending with the old keys.
    const Bytes from_b_old = bytes_of(send(*b, packet));
    EXPECT_EQ(load_le32(from_b_old, 4), first_index_of_a);
    const Bytes keepalive = bytes_of(receive(*a, address_b, response));
    ASSERT_EQ(keepalive.size(), 32u);
    EXPECT_EQ(receive(*b, address_a, keepalive).kind, ResultKind::done);
    EXPECT_EQ(load_le32(bytes_of(send(*b, packet)), 4), load_le32(initiation, 4));

    const Bytes renewed = bytes_of(send(*a, packet));
    EXPECT_NE(load_le32(renewed, 4), first_index);
    EXPECT_EQ(bytes_of(receive(*b, address_a, renewed)), packet);
    EXPECT_EQ(a->time_since_last_handshake(), 0s);
    // A packet sealed with the previous keys is still taken.
    EXPECT_EQ(bytes_of(receive(*b, address_a, old_keys)), packet);
}

TEST_F(PeerPair, ExpiredKeysQueueThePacketAndStartAHandshake) {
    handshake();
    const Bytes packet = ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 30);
    const Bytes early = bytes_of(send(*a, packet));
    clock->advance(reject_after_time);
    EXPECT_EQ(receive(*b, address_a, early).error, ErrorKind::expired_keys);

    const Bytes initiation = bytes_of(send(*a, packet));
    ASSERT_EQ(type_of(initiation), 1u);
    const Bytes response = bytes_of(receive(*b, address_a, initiation));
    const Bytes keepalive = bytes_of(receive(*a, address_b, response));
    ASSERT_EQ(keepalive.size(), 32u);
    // The empty datagram flushes what waited for the keys.
    const PeerResult queued = a->decapsulate(address_b, {}, out);
    ASSERT_EQ(queued.kind, ResultKind::write_to_network);
    const Bytes datagram = bytes_of(queued);
    EXPECT_EQ(a->decapsulate(address_b, {}, out).kind, ResultKind::done);
    EXPECT_EQ(receive(*b, address_a, keepalive).kind, ResultKind::done);
    EXPECT_EQ(bytes_of(receive(*b, address_a, datagram)), packet);
}

TEST_F(PeerPair, RetriesTheHandshakeThenGivesUp) {
    ASSERT_EQ(type_of(bytes_of(send(*a, ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 8)))), 1u);
    int initiations = 1;
    EXPECT_EQ(timer_datagram(*a), Bytes{});
    clock->advance(rekey_timeout + rekey_timeout_jitter_max);
    ASSERT_EQ(type_of(timer_datagram(*a)), 1u);
    ++initiations;
    for (int step = 0; step < 2 * 120 * 4; ++step) {
        clock->advance(250ms);
        if (!timer_datagram(*a).empty()) ++initiations;
    }
    // One initiation every 5 to 5.333 s within the 90 s attempt time, then silence.
    EXPECT_GE(initiations, 17);
    EXPECT_LE(initiations, 19);
}

TEST_F(PeerPair, CookieReplyUnderLoadThenMac2OnTheNextInitiation) {
    b->set_under_load(true);
    const Bytes initiation = bytes_of(send(*a, {}));
    const PeerResult cookie_reply = receive(*b, address_a, initiation);
    ASSERT_EQ(cookie_reply.kind, ResultKind::write_to_network);
    const Bytes reply = bytes_of(cookie_reply);
    ASSERT_EQ(reply.size(), 64u);
    EXPECT_EQ(type_of(reply), 3u);
    EXPECT_EQ(load_le32(reply, 4), load_le32(initiation, 4));

    EXPECT_EQ(receive(*a, address_b, reply).kind, ResultKind::done);
    // The same reply again is not taken: it answered a message already.
    EXPECT_EQ(receive(*a, address_b, reply).error, ErrorKind::unknown_receiver);

    clock->advance(rekey_timeout + rekey_timeout_jitter_max);
    const Bytes retry = timer_datagram(*a);
    ASSERT_EQ(type_of(retry), 1u);
    EXPECT_NE(Bytes(retry.begin() + 132, retry.end()), Bytes(16, 0));
    const Bytes response = bytes_of(receive(*b, address_a, retry));
    ASSERT_EQ(type_of(response), 2u);
    EXPECT_EQ(receive(*a, address_b, response).bytes.size(), 32u);

    // The cookie is tied to the sender's address.
    clock->advance(rekey_timeout);
    Peer other(PeerSettings{key_a, public_of(key_b), preshared, 0, 65536}, clock);
    const Bytes fresh = bytes_of(other.encapsulate({}, out));
    EXPECT_EQ(type_of(bytes_of(receive(*b, address_b, fresh))), 3u);
}

TEST_F(PeerPair, ACookieReplyUnderAnotherKeyIsRefused) {
    b->set_under_load(true);
    const Bytes initiation = bytes_of(send(*a, {}));
    Bytes reply = bytes_of(receive(*b, address_a, initiation));
    reply[40] ^= 1;
    EXPECT_EQ(receive(*a, address_b, reply).error, ErrorKind::decryption_failed);
}

TEST_F(PeerPair, KeepaliveWhenDataGotNoAnswer) {
    handshake();
    const Bytes datagram = bytes_of(send(*b, ipv4_packet({10, 0, 0, 2}, {10, 0, 0, 1}, 40)));
    ASSERT_EQ(receive(*a, address_b, datagram).kind, ResultKind::write_to_tunnel_ipv4);
    clock->advance(keepalive_timeout - 1ms);
    EXPECT_EQ(timer_datagram(*a), Bytes{});
    clock->advance(1ms);
    const Bytes keepalive = timer_datagram(*a);
    ASSERT_EQ(keepalive.size(), 32u);
    EXPECT_EQ(receive(*b, address_a, keepalive).kind, ResultKind::done);
    EXPECT_EQ(timer_datagram(*a), Bytes{});
}

TEST_F(PeerPair, NoKeepaliveWhenTrafficAnswered) {
    handshake();
    const Bytes datagram = bytes_of(send(*b, ipv4_packet({10, 0, 0, 2}, {10, 0, 0, 1}, 40)));
    ASSERT_EQ(receive(*a, address_b, datagram).kind, ResultKind::write_to_tunnel_ipv4);
    clock->advance(2s);
    ASSERT_EQ(send(*a, ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 40)).kind, ResultKind::write_to_network);
    clock->advance(keepalive_timeout);
    EXPECT_EQ(timer_datagram(*a), Bytes{});
}

TEST_F(PeerPair, NewHandshakeWhenSentDataGetsNoAnswer) {
    handshake();
    ASSERT_EQ(send(*a, ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 40)).kind, ResultKind::write_to_network);
    clock->advance(keepalive_timeout + rekey_timeout - 1ms);
    EXPECT_EQ(timer_datagram(*a), Bytes{});
    clock->advance(1ms);
    EXPECT_EQ(type_of(timer_datagram(*a)), 1u);
}

TEST_F(PeerPair, PersistentKeepalive) {
    make_peers(25, 0);
    handshake();
    clock->advance(24s);
    EXPECT_EQ(timer_datagram(*a), Bytes{});
    clock->advance(1s);
    EXPECT_EQ(timer_datagram(*a).size(), 32u);
    clock->advance(25s);
    EXPECT_EQ(timer_datagram(*a).size(), 32u);
    EXPECT_EQ(timer_datagram(*b), Bytes{});
}

TEST_F(PeerPair, PersistentKeepaliveWithoutKeysStartsAHandshake) {
    make_peers(25, 0);
    handshake();
    clock->advance(reject_after_time);
    // Every 25 s a keepalive would be due; with expired keys it becomes an initiation.
    Bytes datagram;
    for (int step = 0; step < 200 && type_of(datagram) != 1u; ++step) {
        clock->advance(250ms);
        datagram = timer_datagram(*a);
    }
    EXPECT_EQ(type_of(datagram), 1u);
}

TEST_F(PeerPair, KeysAreDroppedAfterThreeRejectTimes) {
    handshake();
    const Bytes packet = ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 8);
    for (int step = 0; step < 4 * 540; ++step) {
        clock->advance(250ms);
        timer_datagram(*a);
        timer_datagram(*b);
    }
    // Nothing is left to seal with: the packet waits for a new handshake.
    EXPECT_EQ(type_of(bytes_of(send(*a, packet))), 1u);
    EXPECT_EQ(a->time_since_last_handshake(), 540s);
}

TEST_F(PeerPair, TheResponderHoldsDataUntilTheInitiatorConfirms) {
    const Bytes initiation = bytes_of(send(*a, {}));
    const Bytes response = bytes_of(receive(*b, address_a, initiation));
    const Bytes packet = ipv4_packet({10, 0, 0, 2}, {10, 0, 0, 1}, 12);
    EXPECT_EQ(send(*b, packet).kind, ResultKind::done);
    EXPECT_FALSE(b->time_since_last_handshake());
    const Bytes keepalive = bytes_of(receive(*a, address_b, response));
    EXPECT_EQ(receive(*b, address_a, keepalive).kind, ResultKind::done);
    EXPECT_EQ(b->time_since_last_handshake(), 0s);
    const PeerResult flushed = b->update_timers(out);
    ASSERT_EQ(flushed.kind, ResultKind::write_to_network);
    EXPECT_EQ(bytes_of(receive(*a, address_b, bytes_of(flushed))), packet);
}

TEST_F(PeerPair, BothSidesStartingAtOnceStillConnect) {
    const Bytes from_a = bytes_of(send(*a, {}));
    const Bytes from_b = bytes_of(send(*b, {}));
    clock->advance(1s);
    const Bytes response_b = bytes_of(receive(*b, address_a, from_a));
    const Bytes response_a = bytes_of(receive(*a, address_b, from_b));
    ASSERT_EQ(type_of(response_a), 2u);
    ASSERT_EQ(type_of(response_b), 2u);
    const Bytes keepalive_a = bytes_of(receive(*a, address_b, response_b));
    const Bytes keepalive_b = bytes_of(receive(*b, address_a, response_a));
    EXPECT_EQ(receive(*b, address_a, keepalive_a).kind, ResultKind::done);
    EXPECT_EQ(receive(*a, address_b, keepalive_b).kind, ResultKind::done);
    expect_delivered(*a, *b, address_a, ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 5));
    expect_delivered(*b, *a, address_b, ipv4_packet({10, 0, 0, 2}, {10, 0, 0, 1}, 5));
}

TEST_F(PeerPair, DecryptedDataMustBeAnIpPacket) {
    handshake();
    Bytes not_ip(30, 0x10);
    EXPECT_EQ(receive(*b, address_a, bytes_of(send(*a, not_ip))).error, ErrorKind::malformed_packet);
    Bytes long_claim = ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 8);
    long_claim[3] = 200;  // claims more than was sent
    EXPECT_EQ(receive(*b, address_a, bytes_of(send(*a, long_claim))).error, ErrorKind::malformed_packet);
}

TEST_F(PeerPair, ThreeThreadsShareOnePeer) {
    handshake();
    // Datagrams from b for a's network thread, made before the threads start.
    std::vector<Bytes> from_b;
    for (int i = 0; i < 300; ++i) from_b.push_back(bytes_of(send(*b, ipv4_packet({10, 0, 0, 2}, {10, 0, 0, 1}, 30))));

    std::vector<Bytes> sealed;
    std::thread tunnel([&] {
        Bytes buffer(2048);
        for (int i = 0; i < 1000; ++i) {
            const PeerResult result = a->encapsulate(ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 40), buffer);
            if (result.kind == ResultKind::write_to_network) sealed.push_back(bytes_of(result));
        }
    });
    int delivered = 0;
    std::thread network([&] {
        Bytes buffer(65535);
        for (const Bytes& datagram : from_b)
            delivered += a->decapsulate(address_b, datagram, buffer).kind == ResultKind::write_to_tunnel_ipv4;
    });
    std::thread timer([&] {
        Bytes buffer(2048);
        for (int i = 0; i < 1000; ++i) a->update_timers(buffer);
    });
    tunnel.join();
    network.join();
    timer.join();

    EXPECT_EQ(delivered, 300);
    ASSERT_EQ(sealed.size(), 1000u);
    // Every datagram got a counter of its own: b takes each one.
    for (const Bytes& datagram : sealed)
        ASSERT_EQ(receive(*b, address_a, datagram).kind, ResultKind::write_to_tunnel_ipv4);
}

TEST_F(PeerPair, ALowOrderPeerKeyCannotHandshake) {
    Peer broken(PeerSettings{key_a, PublicKey{}, {}, 0, 65536}, clock);
    const PeerResult result = broken.encapsulate({}, out);
    EXPECT_EQ(result.kind, ResultKind::error);
    EXPECT_EQ(result.error, ErrorKind::key_agreement_failed);
}

TEST_F(PeerPair, SmallOutputBuffersAreRefused) {
    Bytes small(100);
    EXPECT_EQ(a->encapsulate({}, small).error, ErrorKind::buffer_too_small);
    handshake();
    const Bytes packet = ipv4_packet({10, 0, 0, 1}, {10, 0, 0, 2}, 100);
    EXPECT_EQ(a->encapsulate(packet, small).error, ErrorKind::buffer_too_small);
    // Padding shrinks to what fits.
    Bytes exact(packet.size() + 32);
    const PeerResult sealed = a->encapsulate(packet, exact);
    ASSERT_EQ(sealed.kind, ResultKind::write_to_network);
    EXPECT_EQ(sealed.bytes.size(), packet.size() + 32);
    EXPECT_EQ(bytes_of(receive(*b, address_a, bytes_of(sealed))), packet);
}

}  // namespace
}  // namespace lark::wireguard
