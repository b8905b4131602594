#pragma once
// The sliding window of received counters of one session key: a counter is taken once, and not
// at all when it lies a whole window behind the highest one taken.
#include <array>
#include <cstdint>

#include "wireguard/constants.h"

namespace lark::wireguard {

class ReplayWindow {
public:
    // Whether the counter would be taken; changes nothing.
    bool may_accept(std::uint64_t counter) const;
    // Takes the counter; false when it is refused (seen, too old, or past the message limit).
    bool accept(std::uint64_t counter);

private:
    static constexpr std::size_t word_bits = 64;
    static constexpr std::size_t words = replay_window_bits / word_bits;
    // The word holding the newest counter may be partly ahead, so one word's worth is not usable.
    static constexpr std::uint64_t window = replay_window_bits - word_bits;

    std::array<std::uint64_t, words> bitmap_{};
    std::uint64_t highest_ = 0;
};

}  // namespace lark::wireguard
