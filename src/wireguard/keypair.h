#pragma once
// One set of transport keys made by a completed handshake, with its indices, counters and age.
#include <cstdint>
#include <memory>

#include "wireguard/clock.h"
#include "wireguard/crypto.h"
#include "wireguard/noise_handshake.h"
#include "wireguard/replay_window.h"

namespace lark::wireguard {

struct Keypair {
    Keypair(const SessionKeys& keys, std::uint32_t local, std::uint32_t remote, bool initiator, TimePoint now)
        : sending(keys.sending, true),
          receiving(keys.receiving, false),
          local_index(local),
          remote_index(remote),
          we_initiated(initiator),
          created(now) {}

    TransportCipher sending;
    TransportCipher receiving;
    std::uint64_t sending_counter = 0;
    ReplayWindow receiving_window;
    std::uint32_t local_index;
    std::uint32_t remote_index;
    bool we_initiated;
    TimePoint created;

    bool is_expired(TimePoint now) const;
    // Keys that may still encrypt: not expired and below the message limit.
    bool can_send(TimePoint now) const;
    // Whether a new handshake is due after sending with these keys (by age only on the initiator).
    bool wants_rekey_after_send(TimePoint now) const;
};

// The three key slots of a peer: the keys in use, the ones before them (kept for packets still
// under way) and, on the responder, the new ones not yet confirmed by the initiator's first packet.
struct Keypairs {
    std::unique_ptr<Keypair> previous;
    std::unique_ptr<Keypair> current;
    std::unique_ptr<Keypair> next;

    Keypair* find(std::uint32_t local_index) const;
    bool uses_index(std::uint32_t local_index) const { return find(local_index) != nullptr; }
    void clear();
};

}  // namespace lark::wireguard
