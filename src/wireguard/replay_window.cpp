#include "wireguard/replay_window.h"

#include <algorithm>

namespace lark::wireguard {

bool ReplayWindow::may_accept(std::uint64_t counter) const {
    if (counter >= reject_after_messages) return false;
    if (counter > highest_) return true;
    if (highest_ - counter >= window) return false;
    const std::uint64_t bit = std::uint64_t{1} << (counter % word_bits);
    return (bitmap_[(counter / word_bits) % words] & bit) == 0;
}

bool ReplayWindow::accept(std::uint64_t counter) {
    if (!may_accept(counter)) return false;
    const std::uint64_t word = counter / word_bits;
    if (counter > highest_) {
        const std::uint64_t highest_word = highest_ / word_bits;
        const std::uint64_t to_clear = std::min<std::uint64_t>(word - highest_word, words);
        for (std::uint64_t i = 1; i <= to_clear; ++i) bitmap_[(highest_word + i) % words] = 0;
        highest_ = counter;
    }
    bitmap_[word % words] |= std::uint64_t{1} << (counter % word_bits);
    return true;
}

}  // namespace lark::wireguard
